import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Marovex.Window 1.0

// The "Copy Files" tab: three cards, a destination, the stitching choice and a
// progress bar per card. It shows what it is given and reports every click.
TabPage {
    id: tab
    objectName: "copyFilesPage"
    bodyHeight: filesGrid.height + 2 * filesGrid.anchors.margins
    fieldHint: projectNameText.hint

    // One model of drive entries ("key", "value") shared by the three card lists.
    property var driveModel: null
    property var templateModel: null
    property var settings: ({})
    // Each card's latest report: { from, to, value, text }.
    property var cardReports: []
    property bool copyEnabled: false
    // Why each action is disabled ("" when it is not).
    property string copyReason: ""
    property string eraseReason: ""
    property string stitchReason: ""
    // While a copy job runs, "Cancel" takes the place of "Copy Files".
    property bool copyRunning: false
    property bool cancelEnabled: false
    property string cancelReason: ""
    property bool eraseEnabled: false
    // The latest report of Stitch Photos or Stitch Videos, whether one may start, and whether one runs.
    property var stitchReport: ({ from: 0, to: 3, value: 0, text: "" })
    property bool stitchEnabled: false
    property bool stitching: false
    // True while a copy job runs: the progress rows are scrolled into view.
    property bool copying: false
    // The last copy job's summary under the bars (a CopySummaryState).
    property QtObject copySummary: null

    readonly property bool noCards: !driveModel || driveModel.count === 0
    readonly property string projectNameProblem: projectNameText.problem
    readonly property string cameraAngleWarning: WindowRules.cameraAngleWarning(settings)

    property alias card1Index: card1Combo.currentIndex
    property alias card2Index: card2Combo.currentIndex
    property alias card3Index: card3Combo.currentIndex
    property alias templateIndex: templateCombo.currentIndex
    property alias destination: destinationFilesText.text
    // A second destination for every copy, on another drive; empty for none.
    property alias backupFolder: backupFolderText.text
    property alias projectName: projectNameText.text

    signal refreshCardsRequested()
    signal eraseCardsRequested()
    signal sourceFolderRequested(int card)
    signal cardChosen(int card) // by the user in a card's list
    signal destinationFolderRequested()
    signal destinationEdited(string text)
    signal backupFolderRequested()
    signal backupFolderEdited(string text) // accepted or left, not at every key
    signal projectNameEdited(string text)
    signal stitchSettingsRequested()
    signal templateFileRequested()
    signal refreshTemplatesRequested()
    signal copyFilesRequested()
    // "Copy again" is ticked: the next Copy Files copies every file again.
    readonly property alias copyAgain: copyAgainCheck.checked
    signal cancelCopyRequested()
    signal stitchPhotosRequested()
    signal stitchVideosRequested()
    signal cancelStitchingRequested()

    onCopyingChanged: if (copying) showItem(progressRows)

    function report(card) {
        var reports = cardReports || []
        return reports[card - 1] || { from: 0, to: 3, value: 0, text: "" }
    }

    GridLayout {
        id: filesGrid
        readonly property real cell: (width - 5 * columnSpacing) / 6
        function span(n) { return cell * n + columnSpacing * (n - 1) }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        anchors.rightMargin: 10 + tab.gutter
        columns: 6
        columnSpacing: 10
        // Close enough for the cards, the destination, Copy Files and the card bars to fit a 1024x768 screen.
        rowSpacing: 6

        Label { text: "Source:"; font.bold: true; Layout.preferredWidth: filesGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

        Label { text: "Card 1"; Layout.preferredWidth: filesGrid.span(1) }
        ComboBox {
            id: card1Combo
            objectName: "card1Combo"
            Accessible.name: "Card 1"
            textRole: "value"
            model: tab.driveModel
            onActivated: tab.cardChosen(1)
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
        }
        ActionButton { objectName: "card1FolderButton"; Accessible.name: "Choose the folder of card 1"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: tab.sourceFolderRequested(1) }

        Label { text: "Card 2"; Layout.preferredWidth: filesGrid.span(1) }
        ComboBox {
            id: card2Combo
            objectName: "card2Combo"
            Accessible.name: "Card 2"
            textRole: "value"
            model: tab.driveModel
            onActivated: tab.cardChosen(2)
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
        }
        ActionButton { objectName: "card2FolderButton"; Accessible.name: "Choose the folder of card 2"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: tab.sourceFolderRequested(2) }

        Label { text: "Card 3"; Layout.preferredWidth: filesGrid.span(1) }
        ComboBox {
            id: card3Combo
            objectName: "card3Combo"
            Accessible.name: "Card 3"
            textRole: "value"
            model: tab.driveModel
            onActivated: tab.cardChosen(3)
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
        }
        ActionButton { objectName: "card3FolderButton"; Accessible.name: "Choose the folder of card 3"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: tab.sourceFolderRequested(3) }

        Item { Layout.preferredWidth: filesGrid.span(1); visible: noCardsHint.visible }
        HintLabel {
            id: noCardsHint
            objectName: "noCardsHint"
            text: tab.noCards ? "No cards found: insert the cards, or choose a folder with \u201c...\u201d." : ""
            Layout.columnSpan: 5
            Layout.preferredWidth: filesGrid.span(5)
        }

        Item { Layout.preferredWidth: filesGrid.span(1) }
        ActionButton {
            objectName: "refreshCardsButton"
            text: "Refresh Cards"
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.refreshCardsRequested()
        }
        ColouredButton {
            id: eraseCardsButton
            objectName: "eraseCardsButton"
            text: "Erase Cards"
            danger: true
            enabled: tab.eraseEnabled
            reason: tab.eraseReason
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.eraseCardsRequested()
        }
        Item { Layout.preferredWidth: filesGrid.span(1) }

        Item { Layout.columnSpan: 3; Layout.preferredWidth: filesGrid.span(3); visible: eraseReasonLabel.visible }
        ReasonLabel {
            id: eraseReasonLabel
            button: eraseCardsButton
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
        }
        Item { Layout.preferredWidth: filesGrid.span(1); visible: eraseReasonLabel.visible }

        // The heading names the folder's row: the backup folder's row below keeps the card bars on a 1024x768 screen.
        Label { text: "Destination:"; font.bold: true; Layout.preferredWidth: filesGrid.span(1) }
        WhiteTextField {
            id: destinationFilesText
            objectName: "destinationFilesText"
            Accessible.name: "Destination folder"
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
            Keys.onReleased: tab.destinationEdited(text)
        }
        ActionButton {
            objectName: "destinationFilesButton"
            Accessible.name: "Choose the destination folder"
            text: "..."
            Layout.preferredWidth: filesGrid.span(1)
            onClicked: tab.destinationFolderRequested()
        }

        Label { text: "Backup folder"; Layout.preferredWidth: filesGrid.span(1); wrapMode: Text.WordWrap }
        WhiteTextField {
            id: backupFolderText
            objectName: "backupFolderText"
            Accessible.name: "Backup folder"
            placeholderText: "Optional: a second copy of every file, on another drive"
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
            // Once typed: on Return or Enter, or when the focus leaves the field; not at every key.
            onEditingFinished: tab.backupFolderEdited(text)
        }
        ActionButton {
            objectName: "backupFolderButton"
            Accessible.name: "Choose the backup folder"
            text: "..."
            Layout.preferredWidth: filesGrid.span(1)
            onClicked: tab.backupFolderRequested()
        }

        Label { text: "Project Name"; Layout.preferredWidth: filesGrid.span(1); wrapMode: Text.WordWrap }
        ProjectNameField {
            id: projectNameText
            objectName: "projectNameText"
            Accessible.name: "Project name"
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
            Keys.onReleased: tab.projectNameEdited(text)
        }
        Item { Layout.preferredWidth: filesGrid.span(1) }

        Item { Layout.preferredWidth: filesGrid.span(1); visible: projectNameHint.visible }
        HintLabel {
            id: projectNameHint
            objectName: "projectNameHint"
            text: projectNameText.problem
            warning: true
            Layout.columnSpan: 5
            Layout.preferredWidth: filesGrid.span(5)
        }

        // Unticked at every start: files with a verified copy in the destination are copied again, numbered.
        GreyingCheckBox {
            id: copyAgainCheck
            objectName: "copyAgainCheck"
            text: "Copy again"
            enabled: !tab.copyRunning
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
        }
        ColouredButton {
            id: copyFilesButton
            objectName: "copyFilesButton"
            text: "Copy Files"
            enabled: tab.copyEnabled
            reason: tab.copyReason
            visible: !tab.copyRunning
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.copyFilesRequested()
        }
        // The layout leaves out what is not visible: one of the two stands in this place.
        ActionButton {
            id: cancelCopyButton
            objectName: "cancelCopyButton"
            text: "Cancel"
            enabled: tab.cancelEnabled
            reason: tab.cancelReason
            visible: tab.copyRunning
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.cancelCopyRequested()
        }
        Item { Layout.columnSpan: 2; Layout.preferredWidth: filesGrid.span(2) }

        Item { Layout.columnSpan: 2; Layout.preferredWidth: filesGrid.span(2); visible: copyReasonLabel.visible }
        ReasonLabel {
            id: copyReasonLabel
            // Below whichever of the two stands there.
            button: tab.copyRunning ? cancelCopyButton : copyFilesButton
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
        }
        Item { Layout.columnSpan: 2; Layout.preferredWidth: filesGrid.span(2); visible: copyReasonLabel.visible }

        Label { text: "Progress:"; font.bold: true; topPadding: 4; Layout.preferredWidth: filesGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

        ColumnLayout {
            id: progressRows
            spacing: filesGrid.rowSpacing
            Layout.columnSpan: 6
            Layout.preferredWidth: filesGrid.span(6)
            Repeater {
                model: 3
                RowLayout {
                    readonly property var cardReport: tab.report(index + 1)
                    spacing: filesGrid.columnSpacing
                    Layout.preferredWidth: filesGrid.span(6)
                    Label { text: "Card " + (index + 1); Layout.preferredWidth: filesGrid.span(1) }
                    TextProgressBar {
                        objectName: "card" + (index + 1) + "Progress"
                        Accessible.name: "Card " + (index + 1) + " progress"
                        from: cardReport.from
                        to: cardReport.to
                        value: cardReport.value
                        text: cardReport.text
                        reportedOutcome: cardReport.outcome || ""
                        Layout.preferredWidth: filesGrid.span(5)
                        Layout.preferredHeight: 35
                    }
                }
            }
        }

        CopySummary {
            objectName: "copySummaryPanel"
            summary: tab.copySummary
            Layout.columnSpan: 6
            Layout.preferredWidth: filesGrid.span(6)
        }

        Label { text: "Stitching:"; font.bold: true; topPadding: 4; Layout.preferredWidth: filesGrid.span(1) }
        Item { Layout.columnSpan: 5; Layout.preferredWidth: filesGrid.span(5) }

        Label { text: "Camera Angles"; Layout.preferredWidth: filesGrid.span(1); wrapMode: Text.WordWrap }
        Label {
            objectName: "cameraAnglesLabel"
            readonly property bool warning: tab.cameraAngleWarning !== ""
            text: WindowRules.cameraAnglesText(tab.settings)
            color: warning ? Material.color(Material.Amber) : Material.foreground
            wrapMode: Text.WordWrap
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
        }
        ActionButton {
            objectName: "changeStitchButton"
            text: "Change"
            Layout.preferredWidth: filesGrid.span(1)
            onClicked: tab.stitchSettingsRequested()
        }

        Label { text: "Template"; Layout.preferredWidth: filesGrid.span(1) }
        ComboBox {
            id: templateCombo
            objectName: "templateCombo"
            Accessible.name: "Template"
            textRole: "value"
            model: tab.templateModel
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
        }
        ActionButton { objectName: "templateButton"; Accessible.name: "Choose a template file"; text: "..."; Layout.preferredWidth: filesGrid.span(1); onClicked: tab.templateFileRequested() }

        ActionButton {
            objectName: "refreshTemplatesButton"
            text: "Refresh Templates"
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.refreshTemplatesRequested()
        }
        // Every photo take in the destination folder that has a Hugin project and no panorama yet.
        ActionButton {
            objectName: "stitchPhotosButton"
            text: "Stitch Photos"
            enabled: tab.stitchEnabled
            reason: tab.stitchReason
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.stitchPhotosRequested()
        }
        // Every video take in the destination folder with all three cameras' copies and no stitched video yet.
        ActionButton {
            id: stitchVideosButton
            objectName: "stitchVideosButton"
            text: "Stitch Videos"
            enabled: tab.stitchEnabled
            reason: tab.stitchReason
            Layout.columnSpan: 2
            Layout.preferredWidth: filesGrid.span(2)
            onClicked: tab.stitchVideosRequested()
        }

        Item { Layout.columnSpan: 2; Layout.preferredWidth: filesGrid.span(2); visible: stitchReasonLabel.visible }
        // Stitch Photos and Stitch Videos wait for the same.
        ReasonLabel {
            id: stitchReasonLabel
            button: stitchVideosButton
            objectName: "stitchReason"
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
        }

        Label { text: "Stitching"; Layout.preferredWidth: filesGrid.span(1) }
        TextProgressBar {
            objectName: "stitchProgress"
            Accessible.name: "Stitching progress"
            from: tab.stitchReport.from
            to: tab.stitchReport.to
            value: tab.stitchReport.value
            text: tab.stitchReport.text
            reportedOutcome: tab.stitchReport.outcome || ""
            Layout.columnSpan: 4
            Layout.preferredWidth: filesGrid.span(4)
            Layout.preferredHeight: 35
        }
        // Offered only while a stitching job runs, as "Cancel" of a copy job is.
        ActionButton {
            objectName: "cancelStitchingButton"
            Accessible.name: "Cancel the stitching"
            text: "Cancel"
            enabled: tab.stitching
            visible: tab.stitching
            Layout.preferredWidth: filesGrid.span(1)
            onClicked: tab.cancelStitchingRequested()
        }
        Item { Layout.preferredWidth: filesGrid.span(1); visible: !tab.stitching }
    }
}
