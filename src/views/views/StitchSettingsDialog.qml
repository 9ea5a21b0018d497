import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "Texts.js" as Texts

// The stitch settings dialog: the rig's serial, the fifteen camera angles and
// offsets, and their download from the calibration service. It edits a copy of
// "settings" and hands the changed map out through saveRequested.
PopupPanel {
    id: dialog
    objectName: "stitchDialog"
    width: 500
    focus: true
    // Escape is Cancel; a press outside could lose the edits, so it does nothing. Return is Save, wherever the focus
    // is in the dialog, as in every pop-up; a refused field leaves Save, and so Return, disabled.
    closePolicy: Popup.CloseOnEscape
    defaultButton: saveStitchButton

    property var settings: ({})
    // The C++ rules of the angle and offset fields (unit, range, what is refused, how a number shows).
    property var fieldRules: null
    // How long the calibration service may take to answer.
    property int calibrationTimeoutMs: 15000
    // True while a download waits for its answer.
    readonly property bool downloading: pendingRequest !== null
    property var pendingRequest: null
    // Every field that is in use holds a number; kept by checkFields as the fields change.
    property bool fieldsValid: true

    // The first refused field's reason, for the line above the buttons.
    property string fieldsProblem: ""

    // The angle or offset field under the pointer, and the one with the keyboard's focus.
    property Item hoveredField: null
    property Item focusedField: null
    // The hint of the field pointed at, else of the focused one: why it refuses what it holds, or the range it takes.
    // It shows on the line above the buttons, which covers no field, where a tool tip by the field covered the row
    // above it.
    readonly property Item hintField: hoveredField ? hoveredField : focusedField
    readonly property string fieldHint: !hintField ? "" : hintField.problem !== "" ? hintField.problem
                                        : (hintField.Accessible.name + " takes " + hintField.range + ".")

    function checkFields() {
        var problem = ""
        for (var i = 0; i < fieldKeys.length && problem === ""; ++i) {
            var target = fields[fieldKeys[i]]
            if (target && target.enabled)
                problem = target.problem
        }
        fieldsProblem = problem
        fieldsValid = problem === ""
    }

    function shownNumber(text) {
        return fieldRules ? fieldRules.shown(text) : text
    }

    readonly property var fieldKeys: ["Camera1Yaw", "Camera1Roll", "Camera1Pitch", "Camera2Yaw", "Camera2Roll", "Camera2Pitch", "Camera3Yaw", "Camera3Roll", "Camera3Pitch", "Camera1OffsetX", "Camera1OffsetY", "Camera2OffsetX", "Camera2OffsetY", "Camera3OffsetX", "Camera3OffsetY"]
    readonly property string calibrationPath: "/api/v1/marovex360/calibration/"
    // The fifteen angle and offset fields by their setting's name.
    property var fields: ({})

    signal saveRequested(var changed)
    signal reloadRequested()
    signal messageRequested(string text, bool error)

    onSettingsChanged: load()
    // A download still under way when the dialog closes is dropped: its late answer is never saved.
    onClosed: dropDownload()

    function dropDownload() {
        var request = pendingRequest
        pendingRequest = null
        calibrationTimer.stop()
        if (request)
            request.abort()
    }

    function field(key) {
        return fields[key]
    }

    // Shows "settings" in the fields; unsaved edits are dropped.
    function load() {
        radiansCheck.checked = Texts.textOf(settings["RadiansAngles"]) === "1"
        overwriteCheck.checked = Texts.textOf(settings["OverwriteAngles"]) === "1"
        serialText.text = Texts.textOf(settings["Serialnumber"])
        for (var i = 0; i < fieldKeys.length; ++i) {
            var target = field(fieldKeys[i])
            if (target)
                target.text = shownNumber(Texts.textOf(settings[fieldKeys[i]]))
        }
    }

    function save() {
        var changed = Object.assign({}, settings)
        changed["Serialnumber"] = serialText.text
        changed["RadiansAngles"] = radiansCheck.checked ? "1" : "0"
        changed["OverwriteAngles"] = overwriteCheck.checked ? "1" : "0"
        for (var i = 0; i < fieldKeys.length; ++i)
            changed[fieldKeys[i]] = field(fieldKeys[i]).text
        saveRequested(changed)
    }

    function setDefaults() {
        var yaw = ["0", "120", "-120"]
        for (var camera = 1; camera <= 3; ++camera) {
            var prefix = "Camera" + camera
            field(prefix + "Yaw").text = yaw[camera - 1]
            field(prefix + "Pitch").text = "0"
            field(prefix + "Roll").text = "-90"
            field(prefix + "OffsetX").text = "-20"
            field(prefix + "OffsetY").text = "0"
        }
    }

    // Same reading as the INI file's: empty, "0" and "false" are false.
    function truthValue(value) {
        if (typeof value === "string")
            return value !== "" && value !== "0" && value.toLowerCase() !== "false"
        return !!value
    }

    // Only an absolute http(s) address counts; anything else would resolve inside the application.
    function calibrationServiceUrl() {
        var url = Texts.textOf(settings["CalibrationServiceUrl"]).trim()
        if (!/^https?:\/\/[^\/?#]+/i.test(url))
            return ""
        return url.replace(/\/+$/, "")
    }

    // The serial is percent-encoded into one path segment, so what is typed cannot reach
    // another path or add a query. "." and ".." would still be removed as dot segments.
    function calibrationRequestUrl(base, serial) {
        if (serial === "." || serial === "..")
            return ""
        return base + calibrationPath + encodeURIComponent(serial)
    }

    // Where the service's address is set, for the message that it is not.
    property string settingsFilePath: ""

    function download() {
        var serial = serialText.text
        if (serial === "" || downloading)
            return
        console.log("Downloading settings for " + serial)
        var base = calibrationServiceUrl()
        if (base === "") {
            messageRequested("No calibration service is configured. Set CalibrationServiceUrl in " + settingsFilePath + ".", true)
            return
        }
        var address = calibrationRequestUrl(base, serial)
        if (address === "") {
            messageRequested("Please enter a valid serial number.", true)
            return
        }
        var request = new XMLHttpRequest()
        request.onreadystatechange = function () {
            // An answer after the time limit or after Cancel belongs to no one.
            if (request.readyState !== XMLHttpRequest.DONE || request !== pendingRequest)
                return
            pendingRequest = null
            calibrationTimer.stop()
            console.log("Response: " + request.responseText)
            applyCalibrationReply(request.responseText)
        }
        pendingRequest = request
        calibrationTimer.restart()
        request.open("GET", address)
        request.send()
    }

    Timer {
        id: calibrationTimer
        interval: dialog.calibrationTimeoutMs
        onTriggered: {
            console.log("No answer from the calibration service within " + interval + " ms")
            dialog.dropDownload()
            dialog.messageRequested("Could not read the calibration service's reply.", true)
        }
    }

    // An angle or offset from the service is a number, or a text that is one.
    function isNumber(value) {
        if (typeof value === "number")
            return isFinite(value)
        return typeof value === "string" && /^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(value)
    }

    // A number as the fields take it: never in exponent form.
    function numberText(value) {
        var text = String(value).trim()
        if (typeof value === "number" && /e/i.test(text))
            text = value.toFixed(12).replace(/0+$/, "").replace(/\.$/, "")
        return text
    }

    function applyCalibrationReply(body) {
        var reply = null
        try {
            reply = JSON.parse(body)
        } catch (e) {
            reply = null
        }
        var readable = reply !== null && typeof reply === "object" && !Array.isArray(reply)
        if (readable && reply.success === true)
            readable = reply.data !== null && typeof reply.data === "object" && !Array.isArray(reply.data)
        if (readable && reply.success === true) {
            for (var k = 0; k < fieldKeys.length; ++k) {
                var value = reply.data[fieldKeys[k]]
                if (value !== undefined && value !== null && !isNumber(value))
                    readable = false
            }
        }
        if (!readable) {
            messageRequested("Could not read the calibration service's reply.", true)
            return
        }
        if (reply.success === true) {
            var data = reply.data
            if (data.hasOwnProperty("RadiansAngles"))
                radiansCheck.checked = truthValue(data["RadiansAngles"])
            // A key the reply lacks keeps its field rather than turning into "undefined".
            for (var i = 0; i < fieldKeys.length; ++i) {
                var key = fieldKeys[i]
                if (data.hasOwnProperty(key) && data[key] !== null)
                    field(key).text = shownNumber(numberText(data[key]))
            }
            save()
        }
        messageRequested(Texts.textOf(reply.message), reply.success !== true)
    }

    // The fields scroll when the window is too low for them all; the hint and the buttons stay in view.
    contentHeight: stitchGrid.implicitHeight + dialogFoot.spacing + dialogFoot.implicitHeight

    Flickable {
        id: stitchFlick
        objectName: "stitchFlick"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: dialogFoot.top
        anchors.bottomMargin: dialogFoot.spacing
        contentHeight: stitchGrid.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Keys.onReturnPressed: dialog.pressDefault()
        Keys.onEnterPressed: dialog.pressDefault()
        // Shown only when the fields do not fit, and then beside them rather than over the third camera's.
        readonly property bool scrolls: contentHeight > height + 1
        ScrollBar.vertical: ScrollBar { id: stitchScrollBar; policy: stitchFlick.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        GridLayout {
            id: stitchGrid
            readonly property real cell: (width - 6 * columnSpacing) / 7
            function span(n) { return cell * n + columnSpacing * (n - 1) }
            width: stitchFlick.width - (stitchFlick.scrolls ? stitchScrollBar.width : 0)
            columns: 7
            columnSpacing: 6
            rowSpacing: 6

            Label {
                text: "Custom camera calibration settings"
                font.bold: true
                Layout.columnSpan: 7
                Layout.preferredWidth: stitchGrid.span(7)
            }

            Label { text: "Your Marovex 360 serial: "; Layout.columnSpan: 3; Layout.preferredWidth: stitchGrid.span(3) }
            WhiteTextField {
                id: serialText
                objectName: "serialText"
                Accessible.name: "Serial number"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
            }
            ActionButton {
                objectName: "downloadButton"
                text: "Download"
                Layout.columnSpan: 2
                Layout.preferredWidth: stitchGrid.span(2)
                enabled: !dialog.downloading
                reason: "Wait until the calibration has been downloaded."
                returnClicks: false
                onClicked: dialog.download()
            }

            Label { text: "Camera:"; Layout.preferredWidth: stitchGrid.span(1) }
            Repeater {
                model: 3
                Label {
                    text: String(index + 1)
                    horizontalAlignment: Text.AlignHCenter
                    Layout.columnSpan: 2
                    Layout.preferredWidth: stitchGrid.span(2)
                }
            }

            // One row per quantity: its label and a field for each camera.
            Repeater {
                model: [["Yaw", "Yaw: "], ["Pitch", "Pitch: "], ["Roll", "Roll: "], ["OffsetX", "Offset X: "], ["OffsetY", "Offset Y: "]]
                RowLayout {
                    id: stitchRow
                    property string quantity: modelData[0]
                    spacing: stitchGrid.columnSpacing
                    Layout.columnSpan: 7
                    Layout.preferredWidth: stitchGrid.span(7)
                    Label { text: modelData[1]; Layout.preferredWidth: stitchGrid.span(1) }
                    Repeater {
                        model: 3
                        WhiteTextField {
                            id: numberField
                            readonly property string key: "Camera" + (index + 1) + stitchRow.quantity
                            // Empty, or why the field refuses what it holds, with the range it takes.
                            readonly property string problem: dialog.fieldRules ? dialog.fieldRules.problem(key, text) : ""
                            objectName: key + "Text"
                            Accessible.name: dialog.fieldRules ? dialog.fieldRules.name(key) : key
                            enabled: overwriteCheck.checked
                            Layout.preferredWidth: stitchGrid.span(2)
                            // Only what can become a number is typed in; the range is the rules' too.
                            validator: dialog.fieldRules ? dialog.fieldRules.numberForm : null
                            rightPadding: unitLabel.width + 8
                            color: !enabled ? "#999999" : problem === "" ? "#FFFFFF" : Material.color(Material.Amber)
                            readonly property string range: dialog.fieldRules ? dialog.fieldRules.rangeText(key) : ""
                            // The field's hint: the range it takes, or why it refuses what it holds.
                            readonly property string hint: problem !== "" ? problem : range
                            Accessible.description: hint
                            // Wherever the platform leaves hovering off by default, as the pointer shows the hint.
                            hoverEnabled: true
                            onProblemChanged: dialog.checkFields()
                            onEnabledChanged: dialog.checkFields()
                            onHoveredChanged: {
                                if (hovered)
                                    dialog.hoveredField = this
                                else if (dialog.hoveredField === this)
                                    dialog.hoveredField = null
                            }
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    dialog.focusedField = this
                                else if (dialog.focusedField === this)
                                    dialog.focusedField = null
                            }
                            Label {
                                id: unitLabel
                                objectName: numberField.key + "Unit"
                                text: dialog.fieldRules ? dialog.fieldRules.unit(numberField.key) : ""
                                color: numberField.color
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.baseline: parent.baseline
                            }
                            Component.onCompleted: {
                                dialog.fields[key] = this
                                text = dialog.shownNumber(Texts.textOf(dialog.settings[key]))
                                dialog.checkFields()
                            }
                        }
                    }
                }
            }

            GreyingCheckBox {
                id: radiansCheck
                objectName: "radiansCheck"
                text: "Angles are in Radians"
                enabled: overwriteCheck.checked
                Layout.columnSpan: 7
                Layout.preferredWidth: stitchGrid.span(7)
            }
            GreyingCheckBox {
                id: overwriteCheck
                objectName: "overwriteCheck"
                text: "Overwrite camera angles in template"
                Layout.columnSpan: 7
                Layout.preferredWidth: stitchGrid.span(7)
            }

        }
    }

    ColumnLayout {
        id: dialogFoot
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 6
        Keys.onReturnPressed: dialog.pressDefault()
        Keys.onEnterPressed: dialog.pressDefault()
        // Always holds its line, so that the dialog keeps its place as the pointer and the focus move.
        HintLabel {
            id: fieldsHint
            objectName: "stitchFieldsHint"
            text: dialog.fieldHint !== "" ? dialog.fieldHint : dialog.fieldsValid ? "" : dialog.fieldsProblem
            warning: dialog.fieldHint === "" || dialog.hintField.problem !== ""
            visible: true
            Layout.minimumHeight: hintMetrics.height
            Layout.fillWidth: true
            FontMetrics {
                id: hintMetrics
                font: fieldsHint.font
            }
        }
        RowLayout {
            spacing: stitchGrid.columnSpacing
            Layout.fillWidth: true
            ColouredButton {
                id: saveStitchButton
                objectName: "saveStitchButton"
                text: "Save"
                enabled: dialog.fieldsValid
                // The line above the buttons shows it too.
                reason: dialog.fieldsProblem
                returnClicks: false
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: {
                    dialog.save()
                    dialog.close()
                }
            }
            ActionButton {
                objectName: "cancelStitchButton"
                text: "Cancel"
                returnClicks: false
                Layout.preferredWidth: stitchGrid.span(2)
                onClicked: dialog.close()
            }
            Item { Layout.fillWidth: true }
            // They fill the fields; nothing is saved before Save.
            ActionButton {
                objectName: "defaultsButton"
                text: "Defaults"
                returnClicks: false
                onClicked: dialog.setDefaults()
            }
            ActionButton {
                objectName: "resetStitchButton"
                text: "Reset"
                returnClicks: false
                onClicked: dialog.reloadRequested()
            }
        }
    }
}
