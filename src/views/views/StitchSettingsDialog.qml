import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Texts.js" as Texts

// The stitch settings dialog: the rig's serial, the fifteen camera angles and
// offsets, and their download from the calibration service. It edits a copy of
// "settings" and hands the changed map out through saveRequested.
PopupPanel {
    id: dialog
    objectName: "stitchDialog"
    x: 100
    y: 100
    width: 500
    height: 700
    focus: true
    closePolicy: Popup.NoAutoClose

    property var settings: ({})

    readonly property var fieldKeys: ["Camera1Yaw", "Camera1Roll", "Camera1Pitch", "Camera2Yaw", "Camera2Roll", "Camera2Pitch", "Camera3Yaw", "Camera3Roll", "Camera3Pitch", "Camera1OffsetX", "Camera1OffsetY", "Camera2OffsetX", "Camera2OffsetY", "Camera3OffsetX", "Camera3OffsetY"]
    readonly property string calibrationPath: "/api/v1/marovex360/calibration/"
    // The fifteen angle and offset fields by their setting's name.
    property var fields: ({})

    signal saveRequested(var changed)
    signal reloadRequested()
    signal messageRequested(string text)

    onSettingsChanged: load()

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
                target.text = Texts.textOf(settings[fieldKeys[i]])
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

    function download() {
        var serial = serialText.text
        if (serial === "")
            return
        console.log("Downloading settings for " + serial)
        var base = calibrationServiceUrl()
        if (base === "") {
            messageRequested("No calibration service is configured.")
            return
        }
        var address = calibrationRequestUrl(base, serial)
        if (address === "") {
            messageRequested("Please enter a valid serial number.")
            return
        }
        var request = new XMLHttpRequest()
        request.onreadystatechange = function () {
            if (request.readyState !== XMLHttpRequest.DONE)
                return
            console.log("Response: " + request.responseText)
            applyCalibrationReply(request.responseText)
        }
        request.open("GET", address)
        request.send()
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
        if (!readable) {
            messageRequested("Could not read the calibration service's reply.")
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
                    field(key).text = String(data[key])
            }
            save()
        }
        messageRequested(Texts.textOf(reply.message))
    }

    GridLayout {
        id: stitchGrid
        readonly property real cell: (width - 6 * columnSpacing) / 7
        function span(n) { return cell * n + columnSpacing * (n - 1) }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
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
            Layout.columnSpan: 2
            Layout.preferredWidth: stitchGrid.span(2)
        }
        Button {
            objectName: "downloadButton"
            text: "Download"
            Layout.columnSpan: 2
            Layout.preferredWidth: stitchGrid.span(2)
            onClicked: dialog.download()
        }

        Button {
            objectName: "defaultsButton"
            text: "Defaults"
            Layout.columnSpan: 2
            Layout.preferredWidth: stitchGrid.span(2)
            onClicked: dialog.setDefaults()
        }
        Button {
            objectName: "resetStitchButton"
            text: "Reset"
            Layout.columnSpan: 2
            Layout.preferredWidth: stitchGrid.span(2)
            onClicked: dialog.reloadRequested()
        }
        Item { Layout.columnSpan: 3; Layout.preferredWidth: stitchGrid.span(3) }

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
                        readonly property string key: "Camera" + (index + 1) + stitchRow.quantity
                        objectName: key + "Text"
                        enabled: overwriteCheck.checked
                        Layout.preferredWidth: stitchGrid.span(2)
                        Component.onCompleted: {
                            dialog.fields[key] = this
                            text = Texts.textOf(dialog.settings[key])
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

        Item { Layout.columnSpan: 7; Layout.preferredHeight: 10; Layout.preferredWidth: stitchGrid.span(7) }

        ColouredButton {
            objectName: "saveStitchButton"
            text: "Save"
            Layout.columnSpan: 2
            Layout.preferredWidth: stitchGrid.span(2)
            onClicked: {
                dialog.save()
                dialog.close()
            }
        }
        Button {
            objectName: "cancelStitchButton"
            text: "Cancel"
            Layout.columnSpan: 2
            Layout.preferredWidth: stitchGrid.span(2)
            onClicked: dialog.close()
        }
        Item { Layout.columnSpan: 3; Layout.preferredWidth: stitchGrid.span(3) }
    }
}
