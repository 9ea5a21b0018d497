import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

WindowTestCase {
    name: "StitchSettings"

    readonly property var fieldKeys: ["Camera1Yaw", "Camera1Roll", "Camera1Pitch", "Camera2Yaw", "Camera2Roll",
        "Camera2Pitch", "Camera3Yaw", "Camera3Roll", "Camera3Pitch", "Camera1OffsetX", "Camera1OffsetY",
        "Camera2OffsetX", "Camera2OffsetY", "Camera3OffsetX", "Camera3OffsetY"]

    function openDialog() {
        click("changeStitchButton")
        tryCompare(item("stitchDialog"), "opened", true)
    }

    function test_overwriteSwitch_data() {
        return [
            { tag: "overwrite", overwrite: "1", yaws: ["0", "120", "-120"], label: "Overwrite camera angles in template.", enabled: true },
            { tag: "template angles", overwrite: "0", yaws: ["-0", "-0", "-0"], label: "Use camera angles from template.", enabled: false },
        ]
    }

    function test_overwriteSwitch(data) {
        var settings = appController.settings
        settings["OverwriteAngles"] = data.overwrite
        for (var camera = 1; camera <= 3; ++camera)
            settings["Camera" + camera + "Yaw"] = data.yaws[camera - 1]
        appController.settings = settings
        createWindow()
        compare(item("cameraAnglesLabel").text, data.label)
        openDialog()
        for (var i = 0; i < fieldKeys.length; ++i) {
            var field = item(fieldKeys[i] + "Text")
            compare(field.enabled, data.enabled, fieldKeys[i])
            compare(String(field.color), data.enabled ? "#ffffff" : "#999999", fieldKeys[i])
        }
        compare(item("radiansCheck").enabled, data.enabled)
        compare(String(item("radiansCheck").contentItem.color), data.enabled ? "#ffffff" : "#999999")
        // Ticking the overwrite box frees the fields at once.
        item("overwriteCheck").checked = true
        verify(item("Camera2OffsetYText").enabled)
        verify(item("radiansCheck").enabled)
    }

    function test_loadEditSave() {
        var settings = appController.settings
        settings["Camera2Yaw"] = "121.5"
        settings["RadiansAngles"] = "1"
        appController.settings = settings
        createWindow()
        openDialog()
        compare(item("serialText").text, "000000")
        compare(item("Camera2YawText").text, "121.5")
        compare(item("Camera3RollText").text, "-90")
        verify(item("radiansCheck").checked)

        click("defaultsButton")
        var expected = { "Camera1Yaw": "0", "Camera2Yaw": "120", "Camera3Yaw": "-120", "Camera1Pitch": "0",
                         "Camera2Roll": "-90", "Camera3OffsetX": "-20", "Camera1OffsetY": "0" }
        for (var key in expected)
            compare(item(key + "Text").text, expected[key], key)
        compare(appController.savedSettings.length, 0, "Defaults is not saved before Save")

        click("resetStitchButton")
        compare(item("Camera2YawText").text, "121.5")

        item("serialText").text = "MX-77"
        item("Camera1PitchText").text = "2.5"
        item("radiansCheck").checked = false
        click("saveStitchButton")
        tryCompare(item("stitchDialog"), "visible", false)
        compare(appController.savedSettings.length, 1)
        var saved = appController.savedSettings[0]
        compare(saved["Serialnumber"], "MX-77")
        compare(saved["RadiansAngles"], "0")
        compare(saved["OverwriteAngles"], "1")
        compare(saved["Camera1Pitch"], "2.5")
        compare(saved["Camera2Yaw"], "121.5")
        // Keys the dialog does not show travel back unchanged.
        compare(saved["AppName"], "Marovex 360")

        openDialog()
        item("Camera1PitchText").text = "99"
        click("cancelStitchButton")
        tryCompare(item("stitchDialog"), "visible", false)
        compare(appController.savedSettings.length, 1)
        compare(appController.settings["Camera1Pitch"], "2.5")
    }

    // Return is Save wherever the focus is in the dialog (Save has it at the opening); never while a field is refused.
    function test_returnSaves_data() {
        return [
            { tag: "in a field", focus: "Camera1YawText", yaw: "30", saved: true },
            { tag: "on Cancel", focus: "cancelStitchButton", yaw: "30", saved: true },
            { tag: "at the opening", focus: "", yaw: "30", saved: true },
            { tag: "a refused field", focus: "Camera1PitchText", pitch: "999", yaw: "30", saved: false },
        ]
    }

    function test_returnSaves(data) {
        createWindow()
        win.requestActivate()
        tryVerify(function () { return win.active })
        openDialog()
        compare(win.activeFocusItem, item("saveStitchButton"))
        item("Camera1YawText").text = data.yaw
        if (data.pitch)
            item("Camera1PitchText").text = data.pitch
        if (data.focus !== "")
            item(data.focus).forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        if (data.saved) {
            tryCompare(item("stitchDialog"), "visible", false)
            compare(appController.savedSettings.length, 1)
            compare(appController.savedSettings[0]["Camera1Yaw"], data.yaw)
        } else {
            wait(50)
            verify(item("stitchDialog").visible)
            compare(appController.savedSettings.length, 0)
            keyClick(Qt.Key_Escape)
            tryCompare(item("stitchDialog"), "visible", false)
        }
    }

    function test_downloadGuards_data() {
        var notConfigured = "No calibration service is configured. Set CalibrationServiceUrl in /home/user/.local/share/Marovex 360/Marovex360.ini."
        return [
            { tag: "empty serial", serial: "", url: "", message: null },
            { tag: "no service", serial: "123456", url: "", message: notConfigured },
            { tag: "not a web address", serial: "123456", url: "calibration.example", message: notConfigured },
        ]
    }

    function test_downloadGuards(data) {
        var settings = appController.settings
        settings["CalibrationServiceUrl"] = data.url
        appController.settings = settings
        createWindow()
        openDialog()
        item("serialText").text = data.serial
        click("downloadButton")
        if (data.message === null) {
            wait(50)
            verify(!item("messagePopup").visible)
        } else {
            tryCompare(item("messagePopup"), "visible", true)
            compare(item("messageText").text, data.message)
            compare(item("messageTitle").text, "Error")
        }
        compare(appController.savedSettings.length, 0)
    }

    function test_calibrationReply_data() {
        var unreadable = "Could not read the calibration service's reply."
        return [
            { tag: "success", body: '{"success": true, "message": "Calibration loaded.", "data": {"RadiansAngles": "1", "Camera1Yaw": 1.25, "Camera2Yaw": "118", "Camera3OffsetY": "-3"}}',
              message: "Calibration loaded.", saved: true, changes: { "Camera1Yaw": "1.25", "Camera2Yaw": "118", "Camera3OffsetY": "-3", "RadiansAngles": "1" } },
            { tag: "radians false as text", body: '{"success": true, "message": "ok", "data": {"RadiansAngles": "0", "Camera1Roll": "-89"}}',
              message: "ok", saved: true, changes: { "Camera1Roll": "-89", "RadiansAngles": "0", "Camera2Yaw": "0" } },
            { tag: "refused", body: '{"success": false, "message": "Unknown serial number.", "data": {"Camera1Yaw": "7"}}',
              message: "Unknown serial number.", saved: false, changes: {} },
            { tag: "not JSON", body: "<html>Bad gateway</html>", message: unreadable, saved: false, changes: {} },
            { tag: "empty (network failure)", body: "", message: unreadable, saved: false, changes: {} },
            { tag: "not an object", body: "[1, 2]", message: unreadable, saved: false, changes: {} },
            { tag: "success without data", body: '{"success": true, "message": "?"}', message: unreadable, saved: false, changes: {} },
            { tag: "an angle not a number", body: '{"success": true, "message": "ok", "data": {"Camera1Yaw": "abc", "Camera2Yaw": "118"}}', message: unreadable, saved: false, changes: {} },
            { tag: "tiny number", body: '{"success": true, "message": "ok", "data": {"Camera2Pitch": 1e-7}}',
              message: "ok", saved: true, changes: { "Camera2Pitch": "0.0000001" } },
        ]
    }

    function test_calibrationReply(data) {
        createWindow()
        openDialog()
        item("Camera1YawText").text = "5"  // an unsaved edit: kept unless the reply replaces it
        item("stitchDialog").applyCalibrationReply(data.body)
        tryCompare(item("messagePopup"), "visible", true)
        compare(item("messageText").text, data.message)
        compare(item("messageTitle").text, data.saved ? "Done" : "Error")
        compare(appController.savedSettings.length, data.saved ? 1 : 0)
        if (data.saved) {
            var saved = appController.savedSettings[0]
            for (var key in data.changes)
                compare(saved[key], data.changes[key], key)
            compare(saved["OverwriteAngles"], "1", "the overwrite switch is not the service's to change")
        } else {
            compare(item("Camera1YawText").text, "5")
        }
    }

    // The angle and offset fields take numbers only; a text that is not one (left from an
    // earlier version) keeps Save disabled and says why.
    function test_fieldValidation() {
        var settings = appController.settings
        settings["Camera2Roll"] = "abc"
        appController.settings = settings
        createWindow()
        openDialog()
        var field = item("Camera2RollText")
        compare(field.text, "abc")
        verify(!field.acceptableInput)
        verify(!item("saveStitchButton").enabled)
        verify(item("stitchFieldsHint").visible)
        compare(item("stitchFieldsHint").text, "Camera 2 Roll takes a number from -180° to 180°, such as -120 or 0.5.")

        win.requestActivate()
        tryVerify(function () { return win.active })
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Minus)
        keyClick(Qt.Key_8)
        keyClick(Qt.Key_Period)
        keyClick(Qt.Key_5)
        keyClick(Qt.Key_X)
        compare(field.text, "-8.5")
        verify(item("saveStitchButton").enabled)
        // Now the focused field's range.
        compare(item("stitchFieldsHint").text, "Camera 2 Roll takes -180° to 180°.")

        // An empty field is not a number either.
        item("Camera1OffsetXText").text = ""
        verify(!item("saveStitchButton").enabled)
        // With the template's angles in use, the fields are not used and do not hold Save back.
        item("overwriteCheck").checked = false
        verify(item("saveStitchButton").enabled)
        item("overwriteCheck").checked = true
        item("Camera1OffsetXText").text = "-20"
        click("saveStitchButton")
        compare(appController.savedSettings.length, 1)
        compare(appController.savedSettings[0]["Camera2Roll"], "-8.5")
    }

    // An angle or offset outside its range is refused at its field, which says the range; Save waits.
    function test_outOfRangeRefused_data() {
        return [
            { tag: "pitch 999", field: "Camera1Pitch", text: "999", hint: "Camera 1 Pitch takes -90° to 90°, not 999." },
            { tag: "yaw -181", field: "Camera3Yaw", text: "-181", hint: "Camera 3 Yaw takes -180° to 180°, not -181." },
            { tag: "offset y 5000", field: "Camera2OffsetY", text: "5000", hint: "Camera 2 Offset Y takes -1500 px to 1500 px, not 5000." },
        ]
    }

    function test_outOfRangeRefused(data) {
        createWindow()
        openDialog()
        var field = item(data.field + "Text")
        field.text = data.text
        compare(field.problem, data.hint)
        compare(String(field.color), "#ffc107", "the field shows it is refused")
        compare(field.hint, data.hint)
        verify(!item("saveStitchButton").enabled)
        compare(item("stitchFieldsHint").text, data.hint)
        field.text = "-90"
        verify(item("saveStitchButton").enabled)
        compare(item("stitchFieldsHint").text, "")
        compare(field.hint, data.field.indexOf("Offset") > 0 ? "-1500 px to 1500 px" : (data.field.indexOf("Pitch") > 0 ? "-90° to 90°" : "-180° to 180°"))
    }

    // An item's box in the window, cut to the part that shows inside "within" (an item or null).
    function boxOf(target, within) {
        var at = target.mapToItem(null, 0, 0)
        var box = { left: at.x, top: at.y, right: at.x + target.width, bottom: at.y + target.height }
        if (within) {
            var outer = boxOf(within, null)
            box = { left: Math.max(box.left, outer.left), top: Math.max(box.top, outer.top),
                    right: Math.min(box.right, outer.right), bottom: Math.min(box.bottom, outer.bottom) }
        }
        return box
    }

    function test_hintCoversNoField_data() {
        var rows = []
        var sizes = [["1024x768", 708], ["1280x1024", 964]]
        for (var i = 0; i < sizes.length; ++i) {
            var size = sizes[i][0], height = sizes[i][1]
            rows.push({ tag: "refused, focused, " + size, height: height, field: "Camera2Pitch", text: "999", how: "focus" })
            rows.push({ tag: "range, focused, " + size, height: height, field: "Camera3OffsetY", text: "0", how: "focus" })
            rows.push({ tag: "range, pointed at, " + size, height: height, field: "Camera1Roll", text: "-90", how: "hover" })
        }
        return rows
    }

    // The hint of the field pointed at or focused, the range it takes or why it refuses what it holds, shows where it
    // covers none of the dialog's fields.
    function test_hintCoversNoField(data) {
        createWindow()
        win.width = 760
        win.height = data.height
        win.requestActivate()
        tryVerify(function () { return win.active })
        openDialog()
        var field = item(data.field + "Text")
        field.text = data.text
        if (data.how === "focus")
            field.forceActiveFocus(Qt.TabFocusReason)
        else
            mouseMove(field, field.width / 2, field.height / 2)
        // The line above the buttons, and a tool tip, which shows after a delay and fades in.
        var candidates = [item("stitchFieldsHint"), ToolTip.toolTip]
        function shownHints() {
            return candidates.filter(function (c) { return c.visible && c.opacity > 0 && c.text.indexOf(field.hint) >= 0 })
        }
        tryVerify(function () { return shownHints().length > 0 }, 3000, "the hint \"" + field.hint + "\" shows")
        wait(1200)
        var hints = shownHints()
        verify(hints.length > 0, "the hint stays")
        var names = fieldKeys.map(function (key) { return key + "Text" }).concat(["serialText"])
        var inside = boxOf(win.contentItem, null)
        for (var h = 0; h < hints.length; ++h) {
            var hint = boxOf(hints[h].background ? hints[h].background : hints[h], null)
            verify(hint.left >= inside.left && hint.right <= inside.right && hint.top >= inside.top && hint.bottom <= inside.bottom,
                   "the hint in the window: " + JSON.stringify(hint))
            for (var n = 0; n < names.length; ++n) {
                var other = boxOf(item(names[n]), item("stitchFlick"))
                var covers = other.left < other.right && other.top < other.bottom && hint.left < other.right
                        && other.left < hint.right && hint.top < other.bottom && other.top < hint.bottom
                verify(!covers, "the hint " + JSON.stringify(hint) + " covers " + names[n] + " " + JSON.stringify(other))
            }
        }
    }

    // Each field shows its unit, and a fresh profile's "-0" yaws show as "0" and are saved so.
    function test_unitsAndMinusZero() {
        createWindow()
        openDialog()
        for (var i = 0; i < fieldKeys.length; ++i) {
            var unit = item(fieldKeys[i] + "Unit")
            compare(unit.text, fieldKeys[i].indexOf("Offset") > 0 ? "px" : "°", fieldKeys[i])
            verify(unit.visible)
            var field = item(fieldKeys[i] + "Text")
            var right = unit.mapToItem(field, unit.width, 0).x
            verify(right <= field.width, fieldKeys[i] + " unit inside its field")
            verify(field.rightPadding >= unit.width, fieldKeys[i] + " text never runs under its unit")
        }
        compare(item("Camera1YawText").text, "0")
        compare(item("Camera2YawText").text, "0")
        click("saveStitchButton")
        compare(appController.savedSettings.length, 1)
        compare(appController.savedSettings[0]["Camera3Yaw"], "0")
    }

    // The dialog is as high as its content, with no empty area below its buttons, and its Save and Cancel are
    // within it and the window on a 1024x768 screen (the window 708 high) and in the lowest window.
    function test_dialogFitsContent_data() {
        return [ { tag: "1024x768", height: 708 }, { tag: "lowest window", height: 640 } ]
    }

    function test_dialogFitsContent(data) {
        createWindow()
        win.height = data.height
        tryCompare(win, "height", data.height)
        openDialog()
        var dialog = item("stitchDialog")
        verify(dialog.height <= win.height)
        var buttons = ["saveStitchButton", "cancelStitchButton"]
        for (var i = 0; i < buttons.length; ++i) {
            var button = item(buttons[i])
            var bottom = button.mapToItem(dialog.contentItem, 0, button.height).y
            verify(bottom <= dialog.contentItem.height + 0.5, buttons[i] + ": " + bottom + " of " + dialog.contentItem.height)
            verify(dialog.contentItem.height - bottom < 12, dialog.contentItem.height + " " + bottom)
            verify(button.mapToItem(win.contentItem, 0, button.height).y <= win.height, buttons[i] + " within the window")
        }
    }
}
