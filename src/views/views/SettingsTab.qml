import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Marovex.Window 1.0
import "Texts.js" as Texts

// The "Settings" tab: the controller's port, its settings and clock as last
// read, and the buttons that read, save and reset them.
TabPage {
    id: tab
    objectName: "settingsPage"
    bodyHeight: settingsGrid.height + 2 * settingsGrid.anchors.margins

    // The device entries ("key", "value") shared with the Copy Data tab.
    property var deviceModel: null
    // The latest report of a settings job: { from, to, value, text, outcome }.
    property var report: ({ from: 0, to: 3, value: 0, text: "" })
    property bool connectEnabled: false
    // Said to a screen reader; the hint below Connect tells the same.
    property string connectReason: ""
    property bool saveEnabled: false
    property bool resetEnabled: false
    property string resetReason: ""
    property bool firmwareEnabled: false
    property string firmwareReason: ""
    property string hint: ""
    // Why "Save Settings" waits.
    property string saveHint: ""

    property alias deviceIndex: devicesComboSettings.currentIndex

    // What "Save Settings" sends: the intervals as their labels show them; the date through clock.textToSend().
    readonly property int recLedOn: recLedCheck.checked ? 1 : 0
    readonly property real loggingInterval: Number(videoIntervalSlider.value.toFixed(1))
    readonly property real timelapseInterval: Number(photoIntervalSlider.value.toFixed(0))
    readonly property real timelapseTimeout: Number(photoTimeoutSlider.value.toFixed(0))
    // The Date/Time field's clock and rule; dateProblem is empty, or what is wrong with the typed date.
    readonly property ControllerClock clock: ControllerClock { objectName: "controllerClock" }
    readonly property string dateProblem: clock.problem
    readonly property int e1FirmwareVersion: {
        var index = e1FirmwareCombo.currentIndex
        return index >= 0 && index < e1FirmwareValues.length ? e1FirmwareValues[index] : 29
    }
    readonly property var e1FirmwareValues: [26, 29, 30]

    signal refreshDevicesRequested()
    signal connectRequested()
    signal saveRequested()
    signal resetRequested()
    signal updateFirmwareRequested()

    // The step of the slider nearest to value, written as its label writes it.
    function onStep(slider, value) {
        var steps = Math.round((Number(value) - slider.from) / slider.stepSize)
        var digits = slider.stepSize < 1 ? 1 : 0
        return Number((slider.from + steps * slider.stepSize).toFixed(digits))
    }

    // Shows the settings as the controller reported them.
    function showSettings(firmware, battery, date, recLedOn, loggingInterval, timelapseInterval, timelapseTimeout, e1FirmwareVersion) {
        firmwareLabel.text = Texts.textOf(firmware)
        batteryLabel.text = Texts.textOf(battery)
        clock.showControllerTime(Texts.textOf(date))
        recLedCheck.checked = Number(recLedOn) === 1
        // On their steps, as a drag would leave them, so each label shows what Save sends.
        videoIntervalSlider.value = onStep(videoIntervalSlider, loggingInterval)
        photoIntervalSlider.value = onStep(photoIntervalSlider, timelapseInterval)
        photoTimeoutSlider.value = onStep(photoTimeoutSlider, timelapseTimeout)
        var index = e1FirmwareValues.indexOf(Number(e1FirmwareVersion))
        if (index >= 0)
            e1FirmwareCombo.currentIndex = index
    }

    GridLayout {
        id: settingsGrid
        readonly property real cell: (width - 5 * columnSpacing) / 6
        function span(n) { return cell * n + columnSpacing * (n - 1) }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        anchors.rightMargin: 10 + tab.gutter
        columns: 6
        columnSpacing: 10
        rowSpacing: 10

        Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: settingsGrid.span(6) }
        Label { text: "Camera Device:"; font.bold: true; Layout.preferredWidth: settingsGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

        Label { text: "Port"; Layout.preferredWidth: settingsGrid.span(1) }
        ComboBox {
            id: devicesComboSettings
            objectName: "devicesComboSettings"
            Accessible.name: "Port"
            textRole: "value"
            model: tab.deviceModel
            Layout.columnSpan: 4
            Layout.preferredWidth: settingsGrid.span(4)
        }
        Item { Layout.preferredWidth: settingsGrid.span(1) }

        Item { Layout.preferredWidth: settingsGrid.span(1) }
        ActionButton {
            objectName: "refreshDevicesSettingsButton"
            text: "Refresh Devices"
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
            onClicked: tab.refreshDevicesRequested()
        }
        ActionButton {
            objectName: "connectButton"
            text: "Connect"
            enabled: tab.connectEnabled
            reason: tab.connectReason
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
            onClicked: tab.connectRequested()
        }
        Item { Layout.preferredWidth: settingsGrid.span(1) }

        Item { Layout.preferredWidth: settingsGrid.span(1) }
        Label {
            objectName: "settingsHint"
            text: tab.hint
            wrapMode: Text.WordWrap
            Layout.columnSpan: 5
            Layout.preferredWidth: settingsGrid.span(5)
        }

        Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: settingsGrid.span(6) }
        Label { text: "Camera Settings:"; font.bold: true; Layout.preferredWidth: settingsGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

        Label { text: "Firmware:"; Layout.preferredWidth: settingsGrid.span(1) }
        Label { id: firmwareLabel; objectName: "firmwareLabel"; text: "-"; elide: Text.ElideRight; Layout.columnSpan: 3; Layout.preferredWidth: settingsGrid.span(3) }
        ActionButton {
            id: updateFirmwareButton
            objectName: "updateFirmwareButton"
            text: "Update Firmware..."
            enabled: tab.firmwareEnabled
            reason: tab.firmwareReason
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
            onClicked: tab.updateFirmwareRequested()
        }
        Item { Layout.columnSpan: 4; Layout.preferredWidth: settingsGrid.span(4); visible: firmwareReasonLabel.visible }
        ReasonLabel {
            id: firmwareReasonLabel
            button: updateFirmwareButton
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
        }

        Label { text: "Battery:"; Layout.preferredWidth: settingsGrid.span(1) }
        Label { id: batteryLabel; objectName: "batteryLabel"; text: "-"; elide: Text.ElideRight; Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

        Label { text: "Date/Time"; Layout.preferredWidth: settingsGrid.span(1) }
        WhiteTextField {
            id: datetimeText
            objectName: "datetimeText"
            Accessible.name: "Date and time"
            Layout.columnSpan: 4
            Layout.preferredWidth: settingsGrid.span(4)
            // What the user types stops the clock; the clock's time shows here.
            onTextChanged: tab.clock.text = text
            Connections {
                target: tab.clock
                function onTextChanged() { datetimeText.text = tab.clock.text }
            }
        }
        ActionButton {
            objectName: "nowButton"
            text: "Now"
            Layout.preferredWidth: settingsGrid.span(1)
            onClicked: tab.clock.showComputerTime()
        }

        Item { Layout.preferredWidth: settingsGrid.span(1); visible: dateSourceLabel.visible }
        HintLabel {
            id: dateSourceLabel
            objectName: "dateSourceLabel"
            text: tab.clock.source
            Layout.columnSpan: 5
            Layout.preferredWidth: settingsGrid.span(5)
        }

        Item { Layout.preferredWidth: settingsGrid.span(1); visible: dateHint.visible }
        HintLabel {
            id: dateHint
            objectName: "dateHint"
            text: tab.dateProblem
            warning: true
            Layout.columnSpan: 5
            Layout.preferredWidth: settingsGrid.span(5)
        }

        Label { text: "Record LED"; Layout.preferredWidth: settingsGrid.span(1) }
        CheckBox {
            id: recLedCheck
            objectName: "recLedCheck"
            Accessible.name: text
            text: "LED is on while recording"
            checked: true
            Layout.columnSpan: 5
            Layout.preferredWidth: settingsGrid.span(5)
        }

        Label { text: "Video interval"; Layout.preferredWidth: settingsGrid.span(1); wrapMode: Text.WordWrap }
        Slider {
            id: videoIntervalSlider
            objectName: "videoIntervalSlider"
            Accessible.name: "Video interval"
            from: 0.2
            to: 10
            stepSize: 0.1
            snapMode: Slider.SnapAlways
            value: 1
            Layout.columnSpan: 4
            Layout.preferredWidth: settingsGrid.span(4)
        }
        Label {
            objectName: "videoIntervalLabel"
            text: videoIntervalSlider.value.toFixed(1) + " seconds"
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: settingsGrid.span(1)
        }

        Label { text: "Photo interval"; Layout.preferredWidth: settingsGrid.span(1); wrapMode: Text.WordWrap }
        Slider {
            id: photoIntervalSlider
            objectName: "photoIntervalSlider"
            Accessible.name: "Photo interval"
            from: 5
            to: 120
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: 5
            Layout.columnSpan: 4
            Layout.preferredWidth: settingsGrid.span(4)
        }
        Label {
            objectName: "photoIntervalLabel"
            text: photoIntervalSlider.value.toFixed(0) + " seconds"
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: settingsGrid.span(1)
        }

        Label { text: "Photo timeout"; Layout.preferredWidth: settingsGrid.span(1); wrapMode: Text.WordWrap }
        Slider {
            id: photoTimeoutSlider
            objectName: "photoTimeoutSlider"
            Accessible.name: "Photo timeout"
            from: 5
            to: 360
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: 90
            Layout.columnSpan: 4
            Layout.preferredWidth: settingsGrid.span(4)
        }
        Label {
            objectName: "photoTimeoutLabel"
            text: photoTimeoutSlider.value.toFixed(0) + " minutes"
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: settingsGrid.span(1)
        }

        Label { text: "E1 Firmware"; Layout.preferredWidth: settingsGrid.span(1) }
        ComboBox {
            id: e1FirmwareCombo
            objectName: "e1FirmwareCombo"
            Accessible.name: "E1 firmware"
            model: ["0.26", "0.29", "0.30 (in beta, not officially supported)"]
            Layout.columnSpan: 4
            Layout.preferredWidth: settingsGrid.span(4)
        }
        Item { Layout.preferredWidth: settingsGrid.span(1) }

        Item { Layout.preferredWidth: settingsGrid.span(1) }
        ActionButton {
            id: saveSettingsButton
            objectName: "saveSettingsButton"
            text: "Save Settings"
            enabled: tab.saveEnabled
            reason: tab.saveHint
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
            onClicked: tab.saveRequested()
        }
        ColouredButton {
            id: resetSettingsButton
            objectName: "resetSettingsButton"
            text: "Reset Settings"
            danger: true
            enabled: tab.resetEnabled
            reason: tab.resetReason
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
            onClicked: tab.resetRequested()
        }
        Item { Layout.preferredWidth: settingsGrid.span(1) }

        // Why Save and Reset wait, each below its button.
        Item { Layout.preferredWidth: settingsGrid.span(1); visible: saveHintLabel.visible }
        ReasonLabel {
            id: saveHintLabel
            objectName: "saveHint"
            button: saveSettingsButton
            visible: text !== "" || resetReasonLabel.text !== ""
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
        }
        ReasonLabel {
            id: resetReasonLabel
            button: resetSettingsButton
            visible: saveHintLabel.visible
            Layout.columnSpan: 2
            Layout.preferredWidth: settingsGrid.span(2)
        }
        Item { Layout.preferredWidth: settingsGrid.span(1); visible: saveHintLabel.visible }

        Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: settingsGrid.span(6) }
        Label { text: "Progress:"; font.bold: true; Layout.preferredWidth: settingsGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: settingsGrid.span(5) }

        Label { text: "Settings"; Layout.preferredWidth: settingsGrid.span(1) }
        TextProgressBar {
            objectName: "settingsProgress"
            Accessible.name: "Settings progress"
            from: tab.report.from
            to: tab.report.to
            value: tab.report.value
            text: tab.report.text
            reportedOutcome: tab.report.outcome || ""
            Layout.columnSpan: 5
            Layout.preferredWidth: settingsGrid.span(5)
            Layout.preferredHeight: 35
        }
    }
}
