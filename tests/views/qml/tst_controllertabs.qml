import QtQuick 2.15
import QtTest 1.15

WindowTestCase {
    name: "ControllerTabs"

    readonly property string hint: "Please connect the camera with a Micro-USB cable and tap the record button twice."

    function test_deviceChoice_data() {
        return [
            { tag: "rig before adapter", devices: [["ttyUSB0", "FT232R-FTDI-1", "FTDI"], ["pmvx", "MAROVEX-360-7", "Marovex"]], selected: 1 },
            { tag: "first rig wins", devices: [["a", "MAROVEX-1", "M"], ["b", "MAROVEX-2", "M"]], selected: 0 },
            { tag: "adapter only", devices: [["modem", "X1", "Acme"], ["ttyUSB3", "FTDI123", "FTDI"]], selected: 1 },
            { tag: "nothing known", devices: [["modem", "X1", "Acme"]], selected: -1 },
            { tag: "no device", devices: [], selected: -1 },
            // A device that tells neither serial nor maker shows by its name alone.
            { tag: "no description", devices: [["ttyACM0", "", ""], ["pmvx", "MAROVEX-3", ""]], selected: 1, label: "ttyACM0" },
        ]
    }

    function test_deviceChoice(data) {
        appController.devices = data.devices.map(function (d) { return device(d[0], d[1], d[2]) })
        createWindow()
        compare(item("devicesComboData").currentIndex, data.selected)
        compare(item("devicesComboSettings").currentIndex, data.selected)
        if (data.devices.length > 0)
            compare(item("devicesComboSettings").textAt(0), data.label || data.devices[0][1] + " (" + data.devices[0][2] + ")")
        var chosen = data.selected >= 0
        // The selected device is recorded as the port at start, so exit switches it off.
        compare(appController.ports, chosen ? [data.devices[data.selected][0]] : [])
        var buttons = ["connectButton", "resetSettingsButton", "copyDataButton", "eraseMemoryButton"]
        for (var i = 0; i < buttons.length; ++i)
            compare(item(buttons[i]).enabled, chosen, buttons[i])
        // Nothing was read yet: saving would send the fields' placeholders.
        verify(!item("saveSettingsButton").enabled)
        showTab(2) // only the tab shown shows its lines
        compare(item("saveHint").text, "Connect first.")
        compare(item("dataHint").text, chosen ? "" : hint)
        compare(item("settingsHint").text, chosen ? "" : hint)
    }

    function test_connectAndWait() {
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        createWindow()
        showTab(2)
        var reads = signalSpy("readCameraSettings")
        click("connectButton")
        compare(reads.count, 1)
        compare(args(reads, 0), ["pmvx"])
        verify(controllerBusy())
        tryCompare(item("waitPopup"), "visible", true)
        compare(item("settingsHint").text, hint, "the hint shows while a job runs")
        verify(!item("exitButton").enabled)
        // Before the job's first report: what is under way and an empty bar, never an empty box.
        compare(item("waitText").text, "Starting ...")
        verify(item("waitPopupBar").visible)
        compare(item("waitPopupBar").value, 0)

        // A status line (0-2-1) keeps the wait pop-up open with its text and its bar.
        win.updateCameraSettingsProgress(0, 2, 1, "Reading settings ...")
        verify(item("waitPopup").visible)
        compare(item("waitText").text, "Reading settings ...")
        compare([item("waitPopupBar").visible, item("waitPopupBar").value, item("waitPopupBar").to], [true, 1, 2])
        compare(item("settingsProgress").text, "Reading settings ...")

        win.updateCameraSettings("MVX360 FW 2.4.1", "80 %", "2026-12-18 10:00:00", 0, 2.5, 30, 60, 30)
        verify(!controllerBusy())
        tryCompare(item("waitPopup"), "visible", false)
        compare(item("firmwareLabel").text, "MVX360 FW 2.4.1")
        compare(item("batteryLabel").text, "80 %")
        compare(item("datetimeText").text, "2026-12-18 10:00:00")
        verify(!item("recLedCheck").checked)
        compare(item("videoIntervalSlider").value, 2.5)
        compare(item("videoIntervalLabel").text, "2.5 seconds")
        compare(item("photoIntervalLabel").text, "30 seconds")
        compare(item("photoTimeoutLabel").text, "60 minutes")
        compare(item("e1FirmwareCombo").currentIndex, 2)
        verify(item("exitButton").enabled)

        // A failed job ends the wait but leaves its reason in the pop-up until "Ok".
        click("connectButton")
        tryCompare(item("waitPopup"), "visible", true)
        win.updateCameraSettingsOutcome("refused")
        win.updateCameraSettingsProgress(0, 1, 1, "Error: Could not open port pmvx.")
        verify(!controllerBusy())
        compare(item("waitTitle").text, "Error")
        compare(item("waitText").text, "Could not open port pmvx.", "the title says it is an error")
        compare(item("settingsProgress").value, 1)
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)
    }

    function test_cameraSettingsUpdate_data() {
        return [
            { tag: "E1 0.26", led: 1, e1: 26, index: 0, values: [1, 5, 90], shown: [1, 5, 90] },
            { tag: "unknown E1 keeps the combo", led: 1, e1: 27, index: 2, values: [0.5, 120, 360], shown: [0.5, 120, 360] },
            { tag: "out of range is clamped", led: 2, e1: 29, index: 1, values: [0.1, 500, 1], shown: [0.2, 120, 5] },
        ]
    }

    function test_cameraSettingsUpdate(data) {
        createWindow()
        item("e1FirmwareCombo").currentIndex = 2
        win.updateCameraSettings("fw", "50 %", "2026-01-01 00:00:00", data.led, data.values[0], data.values[1], data.values[2], data.e1)
        compare(item("e1FirmwareCombo").currentIndex, data.index)
        compare(item("recLedCheck").checked, data.led === 1)
        compare(item("videoIntervalSlider").value, data.shown[0])
        compare(item("photoIntervalSlider").value, data.shown[1])
        compare(item("photoTimeoutSlider").value, data.shown[2])
    }

    function test_saveSettings_data() {
        return [
            { tag: "0.26", index: 0, e1: 26, led: true },
            { tag: "0.29", index: 1, e1: 29, led: false },
            { tag: "0.30 beta", index: 2, e1: 30, led: true },
            { tag: "none selected", index: -1, e1: 29, led: true },
        ]
    }

    // What Connect does when the controller answers: the fields show its settings.
    function connectAndRead() {
        click("connectButton")
        win.updateCameraSettings("fw", "50 %", "2026-01-01 00:00:00", 1, 1, 5, 90, 29)
        tryCompare(item("waitPopup"), "visible", false)
    }

    function test_saveSettings(data) {
        appController.devices = [device("pmvx", "MAROVEX-9", "Marovex")]
        createWindow()
        showTab(2)
        connectAndRead()
        compare(item("e1FirmwareCombo").textAt(2), "0.30 (in beta, not officially supported)")
        item("e1FirmwareCombo").currentIndex = data.index
        item("recLedCheck").checked = data.led
        item("videoIntervalSlider").value = 0.3
        item("photoIntervalSlider").value = 45
        item("photoTimeoutSlider").value = 120
        item("datetimeText").text = "2026-12-18 12:00:00"
        var saves = signalSpy("saveCameraSettings")
        click("saveSettingsButton")
        compare(saves.count, 1)
        compare(args(saves, 0), ["pmvx", "2026-12-18 12:00:00", data.led ? 1 : 0, 0.3, 45, 120, data.e1])
        tryCompare(item("waitPopup"), "visible", true)
        // While the job runs, no second controller job starts.
        var resets = signalSpy("resetCameraSettings")
        win.resetCameraSettingsClicked()
        win.connectButtonClicked()
        win.saveCameraSettingsClicked()
        compare(resets.count, 0)
        compare(saves.count, 1)
    }

    // Save sends only settings that Connect read from the port now selected.
    function test_saveNeedsRead() {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex"), device("rig1", "MAROVEX-2", "Marovex")]
        createWindow()
        showTab(2)
        var saves = signalSpy("saveCameraSettings")
        verify(!item("saveSettingsButton").enabled)
        verify(item("saveHint").visible)
        win.saveCameraSettingsClicked()
        compare(saves.count, 0)
        // A failed read makes nothing savable.
        click("connectButton")
        win.updateCameraSettingsOutcome("failed")
        win.updateCameraSettingsProgress(0, 2, 2, "Error getting settings: Communication error. Please try again.")
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)
        verify(!item("saveSettingsButton").enabled)

        connectAndRead()
        verify(item("saveSettingsButton").enabled)
        verify(!item("saveHint").visible)
        // Another port: its settings were not read.
        item("devicesComboSettings").currentIndex = 1
        verify(!item("saveSettingsButton").enabled)
        win.saveCameraSettingsClicked()
        compare(saves.count, 0)
        item("devicesComboSettings").currentIndex = 0
        verify(item("saveSettingsButton").enabled)
        // The list read again keeps the device by its name.
        appController.devices = [device("rig1", "MAROVEX-2", "Marovex"), device("rig0", "MAROVEX-1", "Marovex")]
        click("refreshDevicesSettingsButton")
        item("devicesComboSettings").currentIndex = 1
        verify(item("saveSettingsButton").enabled)
        click("saveSettingsButton")
        compare(saves.count, 1)
        compare(args(saves, 0)[0], "rig0")
    }

    // Reset asks first; after a reset the settings are read back, so the fields show them.
    function test_resetAsksAndReadsBack_data() {
        return [
            { tag: "cancel", confirm: false, result: "", outcome: "", readBack: false },
            { tag: "reset", confirm: true, result: "Success. Controller reset.", outcome: "done", readBack: true },
            { tag: "reset failed", confirm: true, result: "Error resetting controller: Communication error. Please try again.", outcome: "failed", readBack: false },
            // A stop is no reset: the fields are not read back.
            { tag: "reset stopped", confirm: true, result: "Stopped: controller not reset.", outcome: "partial", readBack: false },
        ]
    }

    function test_resetAsksAndReadsBack(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(2)
        connectAndRead()
        var resets = signalSpy("resetCameraSettings")
        var reads = signalSpy("readCameraSettings")
        click("resetSettingsButton")
        var popup = item("resetSettingsPopup")
        tryCompare(popup, "opened", true)
        compare(item("confirmQuestion").text, "Reset the controller's settings to their defaults?")
        compare(resets.count, 0)
        click(data.confirm ? "resetSettingsConfirmButton" : "resetSettingsCancelButton")
        tryCompare(popup, "visible", false)
        compare(resets.count, data.confirm ? 1 : 0)
        if (!data.confirm) {
            verify(item("saveSettingsButton").enabled)
            return
        }
        compare(args(resets, 0), ["rig0"])
        verify(item("waitPopup").visible)
        win.updateCameraSettingsOutcome("running")
        win.updateCameraSettingsProgress(0, 2, 1, "Resetting controller ...")
        win.updateCameraSettingsOutcome(data.outcome)
        win.updateCameraSettingsProgress(0, 2, 2, data.result)
        compare(reads.count, data.readBack ? 1 : 0)
        // Until the settings are read again, the fields are not the controller's.
        verify(!item("saveSettingsButton").enabled)
        if (data.readBack) {
            compare(args(reads, 0), ["rig0"])
            verify(controllerBusy())
            verify(item("waitPopup").visible)
            win.updateCameraSettingsOutcome("done")
            win.updateCameraSettingsProgress(0, 2, 2, "Success. Settings read.")
            win.updateCameraSettings("fw", "90 %", "2026-01-01 00:00:00", 1, 5, 5, 30, 29)
            compare(item("videoIntervalSlider").value, 5)
            // The bar tells of the reset, not of the read that followed it.
            compare(item("settingsProgress").text, "Settings reset to the controller's defaults.")
            tryCompare(item("waitPopup"), "visible", false)
            verify(item("saveSettingsButton").enabled)
        } else {
            verify(!controllerBusy())
            compare(item("waitTitle").text, data.outcome === "failed" ? "Error" : "Warning")
        }
    }

    // The date is empty (the computer's time) or a real "yyyy-MM-dd hh:mm:ss"; anything else
    // keeps Save disabled and says why.
    function test_dateField_data() {
        return [
            { tag: "empty", date: "", valid: true },
            { tag: "valid", date: "2026-12-18 12:00:00", valid: true },
            { tag: "text", date: "tomorrow", valid: false },
            { tag: "no seconds", date: "2026-12-18 12:00", valid: false },
            { tag: "30 February", date: "2026-02-30 10:00:00", valid: false },
            { tag: "hour 25", date: "2026-12-18 25:00:00", valid: false },
            { tag: "before 1970", date: "1969-12-31 23:59:59", valid: false },
            { tag: "beyond the clock", date: "2107-01-01 00:00:00", valid: false },
        ]
    }

    function test_dateField(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(2)
        connectAndRead()
        var saves = signalSpy("saveCameraSettings")
        item("datetimeText").text = data.date
        compare(item("saveSettingsButton").enabled, data.valid)
        compare(item("dateHint").visible, !data.valid)
        if (!data.valid)
            compare(item("dateHint").text, "Enter the date as yyyy-MM-dd hh:mm:ss, or leave the field empty for the computer's current time.")
        win.saveCameraSettingsClicked()
        compare(saves.count, data.valid ? 1 : 0)
        if (data.valid)
            compare(args(saves, 0)[1], data.date)
    }

    // Dragged by the mouse, each interval slider stops on its step, and what is sent is what
    // its label shows.
    function test_sliderSnap_data() {
        return [
            { tag: "video interval", slider: "videoIntervalSlider", label: "videoIntervalLabel", step: 0.1, digits: 1, argument: 3 },
            { tag: "photo timeout", slider: "photoTimeoutSlider", label: "photoTimeoutLabel", step: 5, digits: 0, argument: 5 },
        ]
    }

    function test_sliderSnap(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(2)
        connectAndRead()
        var slider = item(data.slider)
        scrollTo(slider)
        var saves = signalSpy("saveCameraSettings")
        function saveAndCheck() {
            var shown = item(data.label).text.split(" ")[0]
            compare(Number(shown).toFixed(data.digits), shown)
            click("saveSettingsButton")
            compare(args(saves, saves.count - 1)[data.argument], Number(shown))
            win.updateCameraSettingsProgress(0, 2, 2, "Success. Settings saved.")
            tryCompare(item("waitPopup"), "visible", false)
        }
        var positions = [0.137, 0.4321, 0.777]
        for (var i = 0; i < positions.length; ++i) {
            var x = slider.leftPadding + slider.availableWidth * positions[i]
            mousePress(slider, slider.handle.x + slider.handle.width / 2, slider.height / 2)
            mouseMove(slider, x, slider.height / 2)
            mouseRelease(slider, x, slider.height / 2)
            var steps = (slider.value - slider.from) / data.step
            fuzzyCompare(steps, Math.round(steps), 1e-6)
            // The handle stands on the step, not between two.
            fuzzyCompare(slider.position, (slider.value - slider.from) / (slider.to - slider.from), 1e-6)
            saveAndCheck()
        }
        // A value between two steps from the controller is shown, and sent back, on its step.
        var reported = [1, 5.55, 5, 62.4]
        win.updateCameraSettings("fw", "50 %", "2026-01-01 00:00:00", 1, reported[1], reported[2], reported[3], 29)
        steps = (slider.value - slider.from) / data.step
        fuzzyCompare(steps, Math.round(steps), 1e-6)
        saveAndCheck()
    }

    // After Connect the field runs on from the controller's clock, so Save does not set the rig back by the
    // time spent on the tab; a typed time stands still. The test moves the moment of the read 20 s back.
    function test_dateRunsOn_data() {
        return [
            { tag: "controller time", typed: "", sent: "2026-01-01 00:00:20", source: "Controller time" },
            { tag: "typed time", typed: "2026-12-18 12:00:00", sent: "2026-12-18 12:00:00", source: "Typed time" },
        ]
    }

    function test_dateRunsOn(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(2)
        connectAndRead()
        if (data.typed !== "") {
            var field = item("datetimeText")
            field.selectAll()
            field.forceActiveFocus()
            for (var i = 0; i < data.typed.length; ++i)
                keyClick(data.typed.charAt(i))
            compare(field.text, data.typed)
        }
        item("controllerClock").startedAt -= 20000
        var saves = signalSpy("saveCameraSettings")
        click("saveSettingsButton")
        compare(saves.count, 1)
        var sent = args(saves, 0)[1]
        // A second may pass while the test runs.
        var late = Date.fromLocaleString(Qt.locale("C"), sent, "yyyy-MM-dd hh:mm:ss").getTime()
                   - Date.fromLocaleString(Qt.locale("C"), data.sent, "yyyy-MM-dd hh:mm:ss").getTime()
        verify(late === 0 || (data.typed === "" && late === 1000), sent)
        compare(item("datetimeText").text, sent)
        compare(item("dateSourceLabel").text, data.source)
    }

    function test_nowButton() {
        createWindow()
        showTab(2)
        click("nowButton")
        verify(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(item("datetimeText").text), item("datetimeText").text)
        compare(item("dateSourceLabel").text, "Computer time")
    }

    // Erase Memory asks the controller first and says what its button does; datasets that no complete download
    // holds need the box, which starts unticked at every opening.
    function test_eraseMemory_data() {
        var safe = "All 5 datasets were downloaded on 2026-12-31 10:00 into /home/user/Data."
        var unsafe = "The 5 datasets in the controller have not all been downloaded: erasing them loses them."
        var erase = "Erase Memory"
        var lose = "Erase Without a Download"
        var tick = "Tick the box to erase datasets that were not downloaded."
        return [
            { tag: "cancel", safe: true, text: safe, box: false, button: "eraseMemoryCancelButton", label: erase, reason: "", sent: false },
            { tag: "erase", safe: true, text: safe, box: false, button: "eraseMemoryConfirmButton", label: erase, reason: "", sent: true },
            { tag: "not downloaded", safe: false, text: unsafe, box: false, button: "eraseMemoryConfirmButton", label: lose, reason: tick, sent: false },
            { tag: "not downloaded, box ticked", safe: false, text: unsafe, box: true, button: "eraseMemoryConfirmButton", label: lose, reason: "", sent: true },
        ]
    }

    function test_eraseMemory(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(1)
        var checks = signalSpy("checkEraseMemory")
        var erases = signalSpy("eraseMemory")
        for (var opening = 0; opening < 2; ++opening) {
            click("eraseMemoryButton")
            tryCompare(item("eraseMemoryPopup"), "opened", true)
            compare(checks.count, opening + 1)
            compare(args(checks, opening), ["rig0"])
            // Nothing is erased before the controller's answer.
            verify(controllerBusy())
            verify(!item("eraseMemoryConfirmButton").enabled)
            compare(item("eraseMemoryConfirmButtonReason").text, "Wait until the datasets are counted.")
            verify(!item("eraseNotDownloadedCheck").visible)
            win.eraseMemoryChecked(data.safe, data.text)
            verify(!controllerBusy())
            compare(item("eraseMemoryQuestion").text, "Erase the controller's memory?")
            compare(item("eraseMemoryCheckText").text, data.text)
            compare(item("eraseNotDownloadedCheck").visible, !data.safe)
            // Never ticked from an earlier opening.
            verify(!item("eraseNotDownloadedCheck").checked)
            if (opening === 1)
                break
            if (data.box)
                click("eraseNotDownloadedCheck")
            compare(item("eraseMemoryConfirmButton").text, data.label)
            compare(item("eraseMemoryConfirmButton").enabled, data.reason === "")
            compare(item("eraseMemoryConfirmButtonReason").text, data.reason)
            click(data.reason === "" ? data.button : "eraseMemoryCancelButton")
            tryCompare(item("eraseMemoryPopup"), "visible", false)
            compare(erases.count, data.sent ? 1 : 0)
            compare(controllerBusy(), data.sent)
            if (data.sent) {
                compare(args(erases, 0), ["rig0", !data.safe])
                win.updateDataProgress(0, 1, 1, "Success. Memory erased.")
                tryVerify(function () { return !controllerBusy() })
            }
        }
        click("eraseMemoryCancelButton")
        tryCompare(item("eraseMemoryPopup"), "visible", false)
    }

    function test_eraseMemoryPath_data() {
        var downloaded = "All 2134 datasets were downloaded on 2026-12-31 09:12 into "
        var rows = []
        var widths = [500, 470, 440, 410, 380, 350, 320]
        for (var i = 0; i < widths.length; ++i)
            rows.push({ tag: "pop-up " + widths[i] + " px", width: widths[i], folder: "/home/diver/Videos", elided: false })
        rows.push({ tag: "a folder longer than a line", width: 320, elided: true,
                    folder: "/media/diver/Expedition drive/2026 Raja Ampat/Day 3/sensor-data" })
        for (var r = 0; r < rows.length; ++r)
            rows[r].text = downloaded + rows[r].folder + "."
        return rows
    }

    // Erase Memory's text breaks its lines between words, never inside the download's folder, which loses its middle
    // only when even a line of its own is too short for it; the whole text stays the label's and its tool tip's.
    function test_eraseMemoryPath(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(1)
        click("eraseMemoryButton")
        var popup = item("eraseMemoryPopup")
        tryCompare(popup, "opened", true)
        popup.width = data.width
        win.eraseMemoryChecked(true, data.text)
        var label = item("eraseMemoryCheckText")
        compare(label.text, data.text)
        tryCompare(label, "width", data.width - popup.leftPadding - popup.rightPadding)
        var lines = laidOutLines(label)
        // The words around the folder are drawn as they are; the folder, whole or without its middle, on one line.
        var joined = lines.join("")
        var start = data.text.indexOf(data.folder)
        compare(joined.slice(0, start), data.text.slice(0, start))
        verify(joined.slice(-1) === ".", joined)
        var path = joined.slice(start, -1)
        if (data.elided)
            verify(/^\/media\/diver\/.*\u2026.*\/sensor-data$/.test(path), path)
        else
            compare(path, data.folder)
        compare(lines.filter(function (line) { return line.indexOf(path) >= 0 }).length, 1,
                "a line breaks the folder: " + JSON.stringify(lines))
        compare(label.elided === true, data.elided)
        compare(label.Accessible.name, data.text)
        if (data.elided) {
            mouseMove(label, label.width / 2, label.height - 5)
            tryCompare(label, "toolTipShown", true)
            compare(label.toolTipText, data.text)
        }
        item("eraseMemoryCancelButton").clicked()
        tryCompare(popup, "visible", false)
    }

    function test_copyData() {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex"), device("rig1", "MAROVEX-2", "Marovex")]
        createWindow()
        showTab(1)
        item("devicesComboData").currentIndex = 1
        item("projectNameDataText").text = "Dive 3"
        var copies = signalSpy("copyData")
        click("copyDataButton")
        compare(args(copies, 0), ["rig1", "/home/user/Movies", "Dive 3"])
        compare(appController.ports[appController.ports.length - 1], "rig1")
        verify(!item("copyDataButton").enabled)
        win.updateDataProgress(0, 2, 1, "Counting datasets ...")
        compare(item("dataProgress").text, "Counting datasets ...")
        tryCompare(item("waitPopup"), "visible", true)
        win.updateDataOutcome("done")
        win.updateDataProgress(0, 2, 2, "Wrote 2 records to 1 files in /home/user/Movies")
        tryCompare(item("waitPopup"), "visible", false)
        verify(item("copyDataButton").enabled)

        item("destinationDataText").text = ""
        verify(!item("copyDataButton").enabled)
        verify(item("eraseMemoryButton").enabled)
    }

    function test_matchSensorData() {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(1)
        item("destinationFilesText").text = "/home/user/Takes"
        item("destinationDataText").text = "/home/user/Data"
        // The match reads the CSV files of a download into the data folder.
        click("copyDataButton")
        win.updateDataOutcome("done")
        win.updateDataProgress(0, 1, 1, "Wrote 12 records to 1 files in /home/user/Data")
        var matches = signalSpy("matchSensorData")
        verify(item("matchSensorDataButton").enabled)
        click("matchSensorDataButton")
        // An empty offset: the match finds it, in the INI file's range.
        compare(args(matches, 0), ["/home/user/Takes", "/home/user/Data", 2, false, "", -1])
        verify(!item("matchSensorDataButton").enabled)
        verify(!item("exitButton").enabled)
        win.updateDataProgress(0, 4, 2, "Reading V0010001_reef ...")
        compare(item("dataProgress").text, "Reading V0010001_reef ...")
        var summary = "Matched 2/3 photo takes and 1/1 video takes (cameras 12 s behind the controller)."
        win.updateDataOutcome("warned")
        win.updateDataProgress(0, 4, 4, summary)
        compare(item("dataProgress").text, summary)
        // A take left unmatched: the end is told as a warning, until "Ok".
        compare(item("dataProgress").outcome, "warned")
        compare(item("waitTitle").text, "Warning")
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)
        verify(item("matchSensorDataButton").enabled)
        click("matchSensorDataButton")
        compare(matches.count, 2)
        win.updateDataOutcome("refused")
        win.updateDataProgress(0, 1, 1, "Error: No takes found in /home/user/Takes.")
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)

        // Offsets that fit equally end the match as failed; the offset given in the field goes with the next.
        click("matchSensorDataButton")
        win.updateDataOutcome("failed")
        win.updateDataProgress(0, 4, 4, "Error: Ambiguous clock offset: 12 (cameras 12 s behind) and -2 (cameras 2 s "
                                        + "ahead) fit equally; give it with --offset or in the Camera clock offset field.")
        compare(item("dataProgress").outcome, "failed")
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)
        verify(!item("clockOffsetHint").visible)
        item("clockOffsetText").text = "12 s"
        verify(item("clockOffsetHint").visible)
        verify(!item("matchSensorDataButton").enabled)
        item("clockOffsetText").text = " -3600 "
        verify(!item("clockOffsetHint").visible)
        click("matchSensorDataButton")
        compare(args(matches, 3), ["/home/user/Takes", "/home/user/Data", 2, false, "-3600", -1])
        win.updateDataOutcome("refused")
        win.updateDataProgress(0, 1, 1, "Error: No takes found in /home/user/Takes.")
        click("waitOkButton")
        tryCompare(item("waitPopup"), "visible", false)
        item("clockOffsetText").text = ""

        // Either folder missing: nothing to match.
        item("destinationFilesText").text = ""
        verify(!item("matchSensorDataButton").enabled)
        item("destinationFilesText").text = "/home/user/Takes"
        item("destinationDataText").text = ""
        verify(!item("matchSensorDataButton").enabled)
    }

    function test_suggestionAfterDownload_data() {
        return [
            { tag: "download written", last: "Wrote 12 records to 1 files in /home/user/Data", outcome: "done", asked: true },
            { tag: "download failed", last: "Error writing data: disk full", outcome: "failed", asked: false },
            // The outcome decides, not the words.
            { tag: "download done, in other words", last: "All 12 records are in 1 file.", outcome: "done", asked: true },
            { tag: "download failed, worded as written", last: "Wrote 12 records to 1 files in /home/user/Data", outcome: "failed", asked: false },
        ]
    }

    function test_suggestionAfterDownload(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(1)
        item("destinationFilesText").text = "/home/user/Takes"
        item("destinationDataText").text = "/home/user/Data"
        var asks = signalSpy("suggestSensorMatch")
        click("copyDataButton")
        win.updateDataOutcome("running")
        win.updateDataProgress(0, 2, 1, "Counting datasets ...")
        compare(asks.count, 0)
        win.updateDataOutcome(data.outcome)
        win.updateDataProgress(0, 2, 2, data.last)
        compare(asks.count, data.asked ? 1 : 0)
        if (!data.asked)
            return
        compare(args(asks, 0), ["/home/user/Data", "/home/user/Takes"])
        win.showSensorMatchSuggestion("Takes found: use Match Sensor Data to tag them.")
        // The download's count and place stay on the bar, the suggestion below it.
        compare(item("dataProgress").text, data.last)
        compare(item("dataSuggestion").text, "Takes found: use Match Sensor Data to tag them.")
        verify(item("dataSuggestion").visible)
        compare(item("dataProgress").value, item("dataProgress").to)
        // Only a download's end asks, once.
        win.updateDataOutcome("done")
        win.updateDataProgress(0, 2, 2, "Wrote 0 records")
        compare(asks.count, 1)
    }

    function test_progressHandlers_data() {
        return [
            { tag: "data", handler: "updateDataProgress", bar: "dataProgress",
              status: "Counting datasets ...", last: "No records available." },
            { tag: "settings", handler: "updateCameraSettingsProgress", bar: "settingsProgress",
              status: "Resetting controller ...", last: "Success. Controller reset." },
            { tag: "firmware", handler: "updateFirmwareProgress", bar: "settingsProgress",
              status: "Firmware update started", last: "Done" },
        ]
    }

    // Each controller job's reports: a status line (0-2-1) opens the wait pop-up and keeps
    // every controller job and "Exit" blocked; the final report closes it and frees them.
    function test_progressHandlers(data) {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        win[data.handler](0, 2, 1, data.status)
        tryCompare(item("waitPopup"), "visible", true)
        compare(item("waitText").text, data.status)
        compare([item(data.bar).from, item(data.bar).to, item(data.bar).value], [0, 2, 1])
        compare(item(data.bar).text, data.status)
        verify(controllerBusy())
        var blocked = ["connectButton", "resetSettingsButton", "copyDataButton", "eraseMemoryButton", "exitButton"]
        for (var i = 0; i < blocked.length; ++i)
            verify(!item(blocked[i]).enabled, blocked[i])

        win[data.handler](0, 2, 2, data.last)
        tryCompare(item("waitPopup"), "visible", false)
        compare(item("waitText").text, "")
        compare(item(data.bar).value, 2)
        compare(item(data.bar).text, data.last)
        verify(!controllerBusy())
        for (i = 0; i < blocked.length; ++i)
            verify(item(blocked[i]).enabled, blocked[i])
    }

    // Update Firmware waits for Connect; a cancelled file choice or question updates nothing and leaves the
    // window usable.
    function test_firmwareCancelled() {
        appController.devices = [device("rig0", "MAROVEX-1", "Marovex")]
        createWindow()
        showTab(2)
        verify(!item("updateFirmwareButton").enabled)
        win.updateFirmwareClicked()
        verify(!item("firmwareFileDialog").visible)
        win.settingsJob.readPort = "rig0" // what Connect leaves
        verify(item("updateFirmwareButton").enabled)
        click("updateFirmwareButton")
        tryCompare(item("firmwareFileDialog"), "visible", true)
        item("firmwareFileDialog").reject()
        verify(!controllerBusy())
        win.firmwareFileChosen("/home/user/fw.hex")
        tryCompare(item("updateFirmwarePopup"), "opened", true)
        click("updateFirmwareCancelButton")
        tryCompare(item("updateFirmwarePopup"), "visible", false)
        verify(!controllerBusy())
        verify(item("updateFirmwareButton").enabled)
        compare(appController.firmwareUpdates, [])
    }

    function test_closeRefusedWhileBusy_data() {
        return [
            { tag: "controller job", busy: function (busy) { win.dataJob.busy = busy } },
            { tag: "settings job", busy: function (busy) { win.settingsJob.busy = busy } },
            { tag: "card job", busy: function (busy) { win.cardsJob.card3.busy = busy } },
        ]
    }

    function test_closeRefusedWhileBusy(data) {
        createWindow()
        data.busy(true)
        win.close()
        tryCompare(item("messagePopup"), "visible", true)
        compare(item("messageText").text, "Please wait until the running job has finished.")
        verify(win.visible)
        // The message goes by itself when the job ends.
        data.busy(false)
        tryCompare(item("messagePopup"), "visible", false)
        win.close()
        tryCompare(win, "visible", false)
    }
}
