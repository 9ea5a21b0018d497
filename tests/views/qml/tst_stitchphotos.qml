import QtQuick 2.15
import QtTest 1.15

WindowTestCase {
    name: "StitchPhotos"

    function test_readiness_data() {
        return [
            { tag: "destination chosen", destination: "/out", stitch: true },
            { tag: "no destination", destination: "", stitch: false },
            { tag: "card job running", destination: "/out", cardBusy: true, stitch: false },
        ]
    }

    function test_readiness(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        item("destinationFilesText").text = data.destination
        if (data.cardBusy)
            win.cardOneCopying = true
        compare(item("stitchPhotosButton").enabled, data.stitch)
        compare(item("cancelStitchingButton").enabled, false)
        // A stale call starts nothing when the rule is false.
        var stitches = signalSpy("stitchPhotos")
        win.stitchPhotosClicked()
        compare(stitches.count, data.stitch ? 1 : 0)
    }

    function test_runningJob() {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        item("destinationFilesText").text = "/media/user/backup/dive 12"
        var stitches = signalSpy("stitchPhotos")
        var cancels = signalSpy("cancelStitching")
        click("stitchPhotosButton")
        compare(stitches.count, 1)
        compare(args(stitches, 0), ["/media/user/backup/dive 12"])

        // While it runs: no second start, no copy job into the same folder, no exit; Cancel is offered.
        win.updateStitchProgress(0, 3, 1, "Stitching 2 of 3: IMG_0002_reef")
        var bar = item("stitchProgress")
        compare([bar.from, bar.to, bar.value, bar.text], [0, 3, 1, "Stitching 2 of 3: IMG_0002_reef"])
        compare(item("stitchPhotosButton").enabled, false)
        compare(item("copyFilesButton").enabled, false)
        compare(item("exitButton").enabled, false)
        click("cancelStitchingButton")
        compare(cancels.count, 1)
        compare(stitches.count, 1)
    }

    function test_finalReport_data() {
        return [
            { tag: "done", text: "Stitched 2/3 photo takes." },
            { tag: "cancelled", text: "Cancelled. Stitched 1/3 photo takes." },
            { tag: "tools missing",
              text: "Stitching photos needs Hugin's command-line tools: sudo apt install hugin-tools enblend" },
        ]
    }

    function test_finalReport(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        item("destinationFilesText").text = "/out"
        click("stitchPhotosButton")
        win.updateStitchProgress(0, 1, 1, data.text)
        compare(item("stitchProgress").text, data.text)
        compare(item("stitchProgress").value, 1)
        compare(item("cancelStitchingButton").enabled, false)
        compare(item("stitchPhotosButton").enabled, true)
        compare(item("copyFilesButton").enabled, true)
        compare(item("exitButton").enabled, true)
    }
}
