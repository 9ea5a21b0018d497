import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import QtTest 1.15

// How the bars and the wait pop-up show a job's end: done, short of its totals, or failed.
WindowTestCase {
    name: "Reports"

    readonly property color teal: Material.color(Material.Teal, Material.Shade700)
    readonly property color amber: Material.color(Material.Amber, Material.Shade800)
    readonly property color red: Material.color(Material.Red, Material.Shade700)

    function fillOf(bar) {
        var found = null
        function search(at) {
            if (found || !at)
                return
            if (at.objectName === "fill")
                found = at
            for (var i = 0; i < at.children.length; ++i)
                search(at.children[i])
        }
        search(bar.contentItem)
        return found
    }

    function test_barOutcome_data() {
        return [
            { tag: "all copied", handler: "card", range: [0, 1, 1], text: "Copied 3/3 videos and 2/2 photos.", reported: "done", outcome: "done", colour: teal },
            { tag: "a video not copied", handler: "card", range: [0, 1, 1], text: "Copied 0/1 videos and 0/0 photos.", reported: "partial", outcome: "partial", colour: amber },
            { tag: "no projects", handler: "card", range: [0, 1, 1], text: "Copied 1/1 videos and 0/0 photos. No stitching projects: the template could not be used.", reported: "warned", outcome: "warned", colour: amber },
            { tag: "other files", handler: "card", range: [0, 1, 1], text: "Copied 3/3 videos and 2/2 photos; 2 other files not copied.", reported: "warned", outcome: "warned", colour: amber },
            { tag: "not recorded", handler: "card", range: [0, 1, 1], text: "Could not record the verified copies: disk I/O error Copied 3/3 videos and 2/2 photos.", reported: "partial", outcome: "partial", colour: amber },
            { tag: "manifest not written", handler: "card", range: [0, 1, 1], text: "Warning: Could not write the manifest: Not a directory", reported: "partial", outcome: "partial", colour: amber },
            { tag: "refused card", handler: "card", range: [0, 0, 0], text: "Error: Card 1 and Card 2 are the same folder.", reported: "refused", outcome: "refused", colour: red },
            { tag: "flush failed", handler: "card", range: [0, 1, 1], text: "Error: Could not write the copies to the destination: Input/output error", reported: "failed", outcome: "failed", colour: red },
            { tag: "erase refused", handler: "card", range: [0, 2, 2], text: "Invalid directory", reported: "refused", outcome: "refused", colour: red },
            { tag: "erased", handler: "card", range: [0, 2, 2], text: "Erased and prepared.", reported: "done", outcome: "done", colour: teal },
            // The colour follows the card's outcome, whatever its words: reworded texts keep their colours.
            { tag: "done, worded as an error", handler: "card", range: [0, 1, 1], text: "Error-free: 3 of 3 videos copied.", reported: "done", outcome: "done", colour: teal },
            { tag: "partial, worded as done", handler: "card", range: [0, 1, 1], text: "Copied 3/3 videos and 2/2 photos.", reported: "partial", outcome: "partial", colour: amber },
            { tag: "failed, in new words", handler: "card", range: [0, 1, 1], text: "The destination refused the copies.", reported: "failed", outcome: "failed", colour: red },
            { tag: "stitched", handler: "stitch", range: [0, 1, 1], text: "Stitched 2/2 photo takes.", reported: "done", outcome: "done", colour: teal },
            { tag: "stitched, worded as short", handler: "stitch", range: [0, 1, 1], text: "Stitched 1/2 photo takes.", reported: "done", outcome: "done", colour: teal },
            { tag: "stitch cancelled", handler: "stitch", range: [0, 1, 1], text: "Cancelled. Stitched 2/2 photo takes.", reported: "partial", outcome: "partial", colour: amber },
            { tag: "no Hugin", handler: "stitch", range: [0, 1, 1], text: "Stitching photos needs Hugin's command-line tools: sudo apt install hugin-tools enblend", reported: "refused", outcome: "refused", colour: red },
            { tag: "data written", handler: "data", range: [0, 2, 2], text: "Wrote 120 records to 2 files in /media/x/10/20", reported: "done", outcome: "done", colour: teal },
            { tag: "data failed", handler: "data", range: [0, 2, 2], text: "Error reading data: Communication error: the controller stopped sending data.", reported: "failed", outcome: "failed", colour: red },
            { tag: "count failed", handler: "data", range: [0, 2, 2], text: "No records available.", reported: "failed", outcome: "failed", colour: red },
            { tag: "data stopped", handler: "data", range: [0, 2, 2], text: "Stopped: no datasets read; they stay in the controller.", reported: "partial", outcome: "partial", colour: amber },
            { tag: "takes left untagged", handler: "data", range: [0, 4, 4], text: "Matched 2/3 photo takes and 1/1 video takes (cameras 12 s behind the controller).", reported: "warned", outcome: "warned", colour: amber },
            { tag: "port refused", handler: "settings", range: [0, 1, 1], text: "Error: Could not open port pmvx.", reported: "refused", outcome: "refused", colour: red },
            { tag: "settings read", handler: "settings", range: [0, 2, 2], text: "Success. Settings read.", reported: "done", outcome: "done", colour: teal },
            { tag: "firmware updated", handler: "firmware", range: [0, 2, 2], text: "Done", reported: "done", outcome: "done", colour: teal },
            { tag: "firmware failed", handler: "firmware", range: [0, 2, 2], text: "Error updating firmware.", reported: "failed", outcome: "failed", colour: red },
            { tag: "check verified", handler: "check", range: [0, 1, 1], text: "Checked.", reported: "done", outcome: "done", colour: teal },
            { tag: "check found files without a copy", handler: "check", range: [0, 1, 1], text: "Checked.", reported: "warned", outcome: "warned", colour: amber },
            { tag: "check cancelled", handler: "check", range: [0, 1, 1], text: "Cancelled.", reported: "partial", outcome: "partial", colour: amber },
            // The same outcomes in other words keep their colours.
            { tag: "data done, worded as an error", handler: "data", range: [0, 2, 2], text: "Error-free: 120 records written.", reported: "done", outcome: "done", colour: teal },
            { tag: "data failed, worded as written", handler: "data", range: [0, 2, 2], text: "Wrote 120 records to 2 files in /media/x/10/20", reported: "failed", outcome: "failed", colour: red },
            { tag: "settings done, worded as an error", handler: "settings", range: [0, 1, 1], text: "Error: none.", reported: "done", outcome: "done", colour: teal },
            { tag: "firmware failed, in new words", handler: "firmware", range: [0, 2, 2], text: "The tool gave up.", reported: "failed", outcome: "failed", colour: red },
            { tag: "check failed, in new words", handler: "check", range: [0, 1, 1], text: "Checked.", reported: "failed", outcome: "failed", colour: red },
        ]
    }

    function test_barOutcome(data) {
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        if (data.handler === "check")
            appController.drives = ["360_01", "360_02"].map(drive)
        createWindow()
        var bar
        if (data.handler === "card") {
            win.updateCardOutcome(2, data.reported)
            win.updateCardProgress(2, data.range[0], data.range[1], data.range[2], data.text)
            bar = item("card2Progress")
        } else if (data.handler === "stitch") {
            win.updateStitchOutcome(data.reported)
            win.updateStitchProgress(data.range[0], data.range[1], data.range[2], data.text)
            bar = item("stitchProgress")
        } else if (data.handler === "data") {
            win.updateDataOutcome(data.reported)
            win.updateDataProgress(data.range[0], data.range[1], data.range[2], data.text)
            bar = item("dataProgress")
        } else if (data.handler === "firmware") {
            win.updateFirmwareOutcome(data.reported)
            win.updateFirmwareProgress(data.range[0], data.range[1], data.range[2], data.text)
            bar = item("settingsProgress")
        } else if (data.handler === "check") {
            click("eraseCardsButton")
            tryCompare(item("eraseCardsPopup"), "opened", true)
            win.updateEraseCheckOutcome(2, data.reported)
            win.updateEraseCheckProgress(2, data.range[0], data.range[1], data.range[2], data.text)
            bar = item("eraseCheckBar2")
        } else {
            win.updateCameraSettingsOutcome(data.reported)
            win.updateCameraSettingsProgress(data.range[0], data.range[1], data.range[2], data.text)
            bar = item("settingsProgress")
        }
        compare(bar.outcome, data.outcome)
        var fill = fillOf(bar)
        verify(fill, "the bar has a fill")
        compare(String(fill.color), String(data.colour))
        // A finished job's bar is full, also when its range was empty.
        compare(fill.width, bar.contentItem.width)
    }

    function test_runningBar() {
        createWindow()
        win.updateCardProgress(1, 0, 4, 1, "Copying /media/user/360_01/DCIM/CLIP0001.MOV")
        var bar = item("card1Progress")
        compare(bar.outcome, "running")
        compare(String(fillOf(bar).color), String(teal))
        fuzzyCompare(fillOf(bar).width, bar.contentItem.width / 4, 1)
    }

    // A failed or short job's last line stays in the wait pop-up, titled and coloured for it,
    // until "Ok" or Escape; a job that did all it should closes it. Its outcome decides, not its words.
    function test_waitPopupEnd_data() {
        return [
            { tag: "done", text: "Success. Memory erased.", outcome: "done", stays: false, title: "" },
            { tag: "failed", text: "Error erasing memory: Communication error. Please try again.", outcome: "failed", stays: true, title: "Error" },
            { tag: "refused", text: "Error: Could not open port pmvx.", outcome: "refused", stays: true, title: "Error", shown: "Could not open port pmvx." },
            { tag: "partial", text: "Stopped: memory not erased.", outcome: "partial", stays: true, title: "Warning" },
            { tag: "warned", text: "Matched 2/3 photo takes and 1/1 video takes (cameras 12 s behind the controller).", outcome: "warned", stays: true, title: "Warning" },
            { tag: "done, worded as an error", text: "Error-free: memory erased.", outcome: "done", stays: false, title: "" },
            { tag: "failed, worded as done", text: "Success. Memory erased.", outcome: "failed", stays: true, title: "Error" },
        ]
    }

    function test_waitPopupEnd(data) {
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        var popup = item("waitPopup")
        win.updateDataOutcome("running")
        win.updateDataProgress(0, 2, 1, "Erasing memory ...")
        tryCompare(popup, "opened", true)
        compare(item("waitTitle").text, "Please wait ...")
        verify(!item("waitOkButton").visible)
        win.updateDataOutcome(data.outcome)
        win.updateDataProgress(0, 2, 2, data.text)
        verify(!controllerBusy())
        if (!data.stays) {
            tryCompare(popup, "visible", false)
            return
        }
        verify(popup.opened)
        compare(item("waitTitle").text, data.title)
        compare(item("waitText").text, data.shown !== undefined ? data.shown : data.text)
        verify(item("waitOkButton").visible)
        keyClick(Qt.Key_Escape)
        tryCompare(popup, "visible", false)
        // The next job starts with a clean pop-up.
        win.updateDataProgress(0, 2, 1, "Counting datasets ...")
        tryCompare(popup, "opened", true)
        compare(item("waitTitle").text, "Please wait ...")
    }

    // A failure that comes without any status line before it still shows.
    function test_failureWithoutStatusLine() {
        createWindow()
        win.updateDataOutcome("refused")
        win.updateDataProgress(0, 1, 1, "Error: Please choose destination")
        tryCompare(item("waitPopup"), "opened", true)
        compare(item("waitTitle").text, "Error")
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)
    }

    // A line too long for its bar loses the middle of its path, not of its message; the tool
    // tip holds the whole line.
    function test_longPathElided_data() {
        var deep = "/media/user/Backup Drive/Expeditions/2026 Red Sea/Day 14/Reef survey north wall/raw"
        return [
            { tag: "reason after the path", text: "Error: Could not create the destination folder: " + deep + ": Permission denied",
              head: "Error: Could not create the destination folder: /", tail: "/raw: Permission denied" },
            { tag: "path at the end", text: "Copying " + deep + "/DCIM/100GOPRO/CLIP0001.MOV",
              head: "Copying /", tail: "CLIP0001.MOV" },
            { tag: "words after the path", text: "Copied " + deep + "/CLIP0001.MOV correctly.",
              head: "Copied /", tail: "CLIP0001.MOV correctly." },
            { tag: "figures after the path", text: "Copying " + deep + "/CLIP0001.MOV \u2014 23.4 GB of 38.2 GB, 85.3 MB/s, 3 min left",
              head: "Copying /", tail: "CLIP0001.MOV \u2014 23.4 GB of 38.2 GB, 85.3 MB/s, 3 min left" },
        ]
    }

    function test_longPathElided(data) {
        createWindow()
        win.width = win.minimumWidth
        win.updateCardProgress(3, 0, 0, 0, data.text)
        var bar = item("card3Progress")
        compare(bar.text, data.text)
        var shown = bar.textItem.text
        verify(shown.indexOf("\u2026") > 0, shown)
        verify(shown.indexOf(data.head) === 0, shown)
        verify(shown.slice(-data.tail.length) === data.tail, shown)
        verify(bar.textItem.contentWidth <= bar.textItem.width, shown)
        verify(bar.elided)
        scrollTo(bar)
        mouseMove(win.contentItem, 1, 1)
        mouseMove(bar, 20, bar.height / 2)
        tryCompare(bar, "toolTipShown", true)
        compare(bar.toolTipText, data.text)
        // A wider window shows more of the path, and a short line is shown whole.
        win.width = 1400
        tryVerify(function () { return bar.textItem.text.length > shown.length || bar.textItem.text === data.text })
        win.updateCardProgress(3, 0, 1, 1, "Copied 1/1 videos and 0/0 photos.")
        compare(bar.textItem.text, "Copied 1/1 videos and 0/0 photos.")
        verify(!bar.elided)
    }

    function test_pathStaysWhole_data() {
        var kinds = [
            { kind: "message", widths: [300, 340, 380, 420, 460, 500],
              text: "No calibration service is configured. Set CalibrationServiceUrl in /home/diver/.local/share/Marovex 360/Marovex360.ini.",
              path: "/home/diver/.local/share/Marovex 360/Marovex360.ini" },
            { kind: "wait", widths: [300, 340, 380, 420, 460, 500],
              text: "No video or photo events in the CSV files in /media/diver/Expedition drive/Raja-Ampat-2026/sensor-data.",
              path: "/media/diver/Expedition drive/Raja-Ampat-2026/sensor-data" },
            { kind: "erase cards", widths: [340, 380, 420, 460, 500],
              text: "Card 2: the copies on /media/diver/Backup drive/Reef-survey-north cannot be read now.",
              path: "/media/diver/Backup drive/Reef-survey-north" },
            { kind: "erase cards", widths: [340, 380, 420],
              text: "  DCIM/100MEDIA/Raja Ampat 2026 north wall/CLIP0009.MOV",
              path: "DCIM/100MEDIA/Raja Ampat 2026 north wall/CLIP0009.MOV" },
            { kind: "summary", widths: [640, 680, 720, 760],
              text: "Card 1: Not copied: /media/diver/360_01/DCIM/100MEDIA/Raja Ampat north wall, second dive/CLIP0004.MOV",
              path: "/media/diver/360_01/DCIM/100MEDIA/Raja Ampat north wall, second dive/CLIP0004.MOV" },
        ]
        var rows = []
        for (var k = 0; k < kinds.length; ++k) {
            for (var w = 0; w < kinds[k].widths.length; ++w) {
                var row = Object.assign({ width: kinds[k].widths[w] }, kinds[k])
                row.tag = kinds[k].kind + (kinds[k].text.charAt(0) === " " ? ", a file" : "") + ", " + row.width + " px"
                rows.push(row)
            }
        }
        return rows
    }

    // The pop-ups' messages, the wait pop-up's report, Erase Cards' lines and the copy summary's files not copied
    // break their lines between words, never inside the path they name, which loses its middle only when a line of
    // its own is too short for it; the text itself stays the label's, for screen readers too.
    function test_pathStaysWhole(data) {
        appController.drives = ["360_01", "360_02"].map(drive)
        appController.cardCopies = { lines: ["Card 1: all 4 files have verified copies.", data.text], confirm: false }
        createWindow()
        var popup = null, label = null
        if (data.kind === "message") {
            win.showError(data.text)
            popup = item("messagePopup")
        } else if (data.kind === "wait") {
            win.updateDataOutcome("failed")
            win.updateDataProgress(0, 1, 1, "Error: " + data.text)
            popup = item("waitPopup")
        } else if (data.kind === "erase cards") {
            openEraseCards()
            popup = item("eraseCardsPopup")
        } else {
            win.width = data.width
            appController.summarizeCopy("/home/diver/Videos/Reef survey", [data.path])
        }
        if (popup) {
            tryCompare(popup, "opened", true)
            popup.width = data.width
        }
        label = item({ "message": "messageText", "wait": "waitText", "erase cards": "copyLine1", "summary": "copySummaryProblem0" }[data.kind])
        compare(label.text, data.text)
        if (popup)
            tryCompare(label, "width", data.width - popup.leftPadding - popup.rightPadding)
        else
            tryCompare(item("copyFilesPage"), "width", data.width)
        waitForRendering(label)
        var lines = laidOutLines(label)
        var head = data.text.slice(0, data.text.indexOf(data.path))
        var tail = data.text.slice(head.length + data.path.length)
        var drawn = lines.join("")
        compare(drawn.slice(0, head.length), head)
        compare(drawn.slice(drawn.length - tail.length), tail)
        var path = drawn.slice(head.length, drawn.length - tail.length)
        var elided = label.elided === true
        if (elided) {
            var parts = path.split("\u2026")
            compare(parts.length, 2, path)
            verify(data.path.indexOf(parts[0]) === 0 && data.path.slice(-parts[1].length) === parts[1], path)
        } else {
            compare(path, data.path)
        }
        // What follows the path up to a blank (its sentence's full stop) stays on its line.
        var stuck = /^\S*/.exec(tail)[0]
        compare(lines.filter(function (line) { return line.indexOf(path + stuck) >= 0 }).length, 1,
                "a line breaks the path: " + JSON.stringify(lines))
        compare(label.Accessible.name, data.text)
        if (elided) {
            mouseMove(label, label.width / 2, label.height - 5)
            tryCompare(label, "toolTipShown", true)
            compare(label.toolTipText, data.text)
        }
    }
}
