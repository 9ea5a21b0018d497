import QtQuick 2.15
import QtTest 1.15

WindowTestCase {
    name: "StitchPhotos"

    // Stitch Photos and Stitch Videos share their rules, their bar and their Cancel.
    readonly property var jobs: [
        { name: "photos", button: "stitchPhotosButton", signalName: "stitchPhotos", clicked: "stitchPhotosClicked" },
        { name: "videos", button: "stitchVideosButton", signalName: "stitchVideos", clicked: "stitchVideosClicked" },
    ]

    function eachJob(rows) {
        var all = []
        for (var j = 0; j < jobs.length; ++j) {
            for (var r = 0; r < rows.length; ++r) {
                var row = Object.assign({}, rows[r], jobs[j])
                row.tag = jobs[j].name + ": " + rows[r].tag
                all.push(row)
            }
        }
        return all
    }

    function test_readiness_data() {
        return eachJob([
            { tag: "destination chosen", destination: "/out", stitch: true },
            { tag: "no destination", destination: "", stitch: false },
            { tag: "card job running", destination: "/out", cardBusy: true, stitch: false },
        ])
    }

    function test_readiness(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        item("destinationFilesText").text = data.destination
        if (data.cardBusy)
            win.cardsJob.card1.busy = true
        compare(item(data.button).enabled, data.stitch)
        compare(item("cancelStitchingButton").enabled, false)
        compare(item("cancelStitchingButton").visible, false)
        // A stale call starts nothing when the rule is false.
        var stitches = signalSpy(data.signalName)
        win[data.clicked]()
        compare(stitches.count, data.stitch ? 1 : 0)
    }

    function test_runningJob_data() {
        return eachJob([{ tag: "started" }])
    }

    function test_runningJob(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        item("destinationFilesText").text = "/media/user/backup/dive 12"
        var stitches = signalSpy(data.signalName)
        var cancels = signalSpy("cancelStitching")
        click(data.button)
        compare(stitches.count, 1)
        compare(args(stitches, 0), ["/media/user/backup/dive 12"])

        // While it runs: no second start, no copy job into the same folder, no exit; Cancel is offered.
        win.updateStitchProgress(0, 3, 1, "Stitching 2 of 3: IMG_0002_reef")
        var bar = item("stitchProgress")
        compare([bar.from, bar.to, bar.value, bar.text], [0, 3, 1, "Stitching 2 of 3: IMG_0002_reef"])
        compare(item("stitchPhotosButton").enabled, false)
        compare(item("stitchVideosButton").enabled, false)
        compare(item("copyFilesButton").enabled, false)
        compare(item("exitButton").enabled, false)
        verify(item("cancelStitchingButton").visible)
        click("cancelStitchingButton")
        compare(cancels.count, 1)
        compare(stitches.count, 1)
    }

    function test_finalReport_data() {
        return [
            { tag: "done", text: "Stitched 2/3 photo takes.", button: "stitchPhotosButton" },
            { tag: "cancelled", text: "Cancelled. Stitched 1/3 photo takes.", button: "stitchPhotosButton" },
            { tag: "tools missing", button: "stitchPhotosButton",
              text: "Stitching photos needs Hugin's command-line tools: sudo apt install hugin-tools enblend" },
            { tag: "videos done", text: "Stitched 1/1 video takes.", button: "stitchVideosButton" },
        ]
    }

    function test_finalReport(data) {
        appController.drives = ["360_01", "360_02", "360_03"].map(drive)
        createWindow()
        item("destinationFilesText").text = "/out"
        click(data.button)
        win.updateStitchProgress(0, 1, 1, data.text)
        compare(item("stitchProgress").text, data.text)
        compare(item("stitchProgress").value, 1)
        compare(item("cancelStitchingButton").enabled, false)
        compare(item("cancelStitchingButton").visible, false)
        compare(item("stitchPhotosButton").enabled, true)
        compare(item("stitchVideosButton").enabled, true)
        compare(item("copyFilesButton").enabled, true)
        compare(item("exitButton").enabled, true)
    }
}
