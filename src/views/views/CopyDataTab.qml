import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The "Copy Data" tab: the controller's port, a destination for the CSV files,
// the download and the memory erase, the sensor match, and the job's progress.
TabPage {
    id: tab
    objectName: "copyDataPage"
    // The grid, and below it the profile view in what is left of the page, never lower than its chart needs.
    readonly property real profileHeight: Math.max(profileView.implicitHeight, height - dataGrid.height - 40)
    bodyHeight: dataGrid.height + 40 + profileHeight
    fieldHint: projectNameDataText.hint

    // The device entries ("key", "value") shared with the Settings tab.
    property var deviceModel: null
    // The latest report of a data job: { from, to, value, text, outcome }.
    property var report: ({ from: 0, to: 3, value: 0, text: "" })
    property bool copyEnabled: false
    property bool eraseEnabled: false
    property bool matchEnabled: false
    // Why each action is disabled ("" when it is not).
    property string copyReason: ""
    property string eraseReason: ""
    property string matchReason: ""
    property string hint: ""
    // What to do next after the job on the bar, on the line below it.
    property string suggestion: ""
    // The logging periods the profile view lists (profile entries).
    property var profiles: []

    property alias deviceIndex: devicesComboData.currentIndex
    property alias destination: destinationDataText.text
    property alias projectName: projectNameDataText.text
    // Empty: the sensor match finds the offset.
    property alias clockOffset: clockOffsetText.text
    readonly property alias clockOffsetProblem: clockOffsetText.problem

    signal refreshDevicesRequested()
    signal destinationFolderRequested()
    signal copyDataRequested()
    signal eraseMemoryRequested()
    signal openCsvRequested()
    signal matchSensorDataRequested()

    GridLayout {
        id: dataGrid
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

        Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: dataGrid.span(6) }
        Label { text: "Connection:"; font.bold: true; Layout.preferredWidth: dataGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5) }

        Label { text: "Device"; Layout.preferredWidth: dataGrid.span(1) }
        ComboBox {
            id: devicesComboData
            objectName: "devicesComboData"
            Accessible.name: "Device"
            textRole: "value"
            model: tab.deviceModel
            Layout.columnSpan: 4
            Layout.preferredWidth: dataGrid.span(4)
        }
        Item { Layout.preferredWidth: dataGrid.span(1) }

        Item { Layout.preferredWidth: dataGrid.span(1) }
        ActionButton {
            objectName: "refreshDevicesDataButton"
            text: "Refresh Devices"
            Layout.columnSpan: 2
            Layout.preferredWidth: dataGrid.span(2)
            onClicked: tab.refreshDevicesRequested()
        }
        Item { Layout.columnSpan: 3; Layout.preferredWidth: dataGrid.span(3) }

        Item { Layout.preferredWidth: dataGrid.span(1) }
        Label {
            objectName: "dataHint"
            text: tab.hint
            wrapMode: Text.WordWrap
            Layout.columnSpan: 5
            Layout.preferredWidth: dataGrid.span(5)
        }

        Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: dataGrid.span(6) }
        Label { text: "Destination:"; font.bold: true; Layout.preferredWidth: dataGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5) }

        Label { text: "Folder"; Layout.preferredWidth: dataGrid.span(1) }
        WhiteTextField {
            id: destinationDataText
            objectName: "destinationDataText"
            Accessible.name: "Destination folder"
            Layout.columnSpan: 4
            Layout.preferredWidth: dataGrid.span(4)
        }
        ActionButton {
            objectName: "destinationDataButton"
            Accessible.name: "Choose the destination folder"
            text: "..."
            Layout.preferredWidth: dataGrid.span(1)
            onClicked: tab.destinationFolderRequested()
        }

        Label { text: "Project Name"; Layout.preferredWidth: dataGrid.span(1); wrapMode: Text.WordWrap }
        ProjectNameField {
            id: projectNameDataText
            objectName: "projectNameDataText"
            Accessible.name: "Project name"
            Layout.columnSpan: 4
            Layout.preferredWidth: dataGrid.span(4)
        }
        Item { Layout.preferredWidth: dataGrid.span(1) }

        Item { Layout.preferredWidth: dataGrid.span(1); visible: projectNameDataHint.visible }
        HintLabel {
            id: projectNameDataHint
            objectName: "projectNameDataHint"
            text: projectNameDataText.problem
            warning: true
            Layout.columnSpan: 5
            Layout.preferredWidth: dataGrid.span(5)
        }

        ColouredButton {
            id: copyDataButton
            objectName: "copyDataButton"
            text: "Copy Data"
            enabled: tab.copyEnabled
            reason: tab.copyReason
            Layout.columnSpan: 2
            Layout.preferredWidth: dataGrid.span(2)
            onClicked: tab.copyDataRequested()
        }
        ColouredButton {
            id: eraseMemoryButton
            objectName: "eraseMemoryButton"
            text: "Erase Memory"
            danger: true
            enabled: tab.eraseEnabled
            reason: tab.eraseReason
            Layout.columnSpan: 2
            Layout.preferredWidth: dataGrid.span(2)
            onClicked: tab.eraseMemoryRequested()
        }
        // The CSV files of this folder with the takes of the Copy Files destination.
        ColouredButton {
            id: matchSensorDataButton
            objectName: "matchSensorDataButton"
            text: "Match Sensor Data"
            enabled: tab.matchEnabled
            reason: tab.matchReason
            Layout.columnSpan: 2
            Layout.preferredWidth: dataGrid.span(2)
            onClicked: tab.matchSensorDataRequested()
        }

        // A row of reasons while any of the three buttons waits; each holds its cell.
        Repeater {
            model: [copyDataButton, eraseMemoryButton, matchSensorDataButton]
            ReasonLabel {
                button: modelData
                visible: tab.copyReason !== "" || tab.eraseReason !== "" || tab.matchReason !== ""
                Layout.columnSpan: 2
                Layout.preferredWidth: dataGrid.span(2)
            }
        }

        Item { Layout.columnSpan: 2; Layout.preferredWidth: dataGrid.span(2) }
        Label {
            text: "Camera clock offset (s)"
            horizontalAlignment: Text.AlignRight
            Layout.columnSpan: 2
            Layout.preferredWidth: dataGrid.span(2)
        }
        ClockOffsetField {
            id: clockOffsetText
            objectName: "clockOffsetText"
            Accessible.name: "Camera clock offset"
            Layout.columnSpan: 2
            Layout.preferredWidth: dataGrid.span(2)
        }

        Item { Layout.preferredWidth: dataGrid.span(1); visible: clockOffsetHint.visible }
        HintLabel {
            id: clockOffsetHint
            objectName: "clockOffsetHint"
            text: clockOffsetText.problem
            warning: true
            Layout.columnSpan: 5
            Layout.preferredWidth: dataGrid.span(5)
        }

        Item { Layout.columnSpan: 6; Layout.preferredHeight: 10; Layout.preferredWidth: dataGrid.span(6) }
        Label { text: "Progress:"; font.bold: true; Layout.preferredWidth: dataGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: dataGrid.span(5) }

        Label { text: "Data"; Layout.preferredWidth: dataGrid.span(1) }
        TextProgressBar {
            objectName: "dataProgress"
            Accessible.name: "Data progress"
            from: tab.report.from
            to: tab.report.to
            value: tab.report.value
            text: tab.report.text
            reportedOutcome: tab.report.outcome || ""
            Layout.columnSpan: 5
            Layout.preferredWidth: dataGrid.span(5)
            Layout.preferredHeight: 35
        }

        Item { Layout.preferredWidth: dataGrid.span(1); visible: suggestionLabel.visible }
        HintLabel {
            id: suggestionLabel
            objectName: "dataSuggestion"
            text: tab.suggestion
            Layout.columnSpan: 5
            Layout.preferredWidth: dataGrid.span(5)
        }
    }

    ProfileView {
        id: profileView
        objectName: "profileView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: dataGrid.bottom
        anchors.margins: 10
        anchors.rightMargin: 10 + tab.gutter
        anchors.topMargin: 20
        height: tab.profileHeight
        periods: tab.profiles
        onOpenCsvRequested: tab.openCsvRequested()
    }
}
