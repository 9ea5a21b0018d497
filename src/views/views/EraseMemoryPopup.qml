import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Marovex.Window 1.0

// Asks "Erase the controller's memory?", tells whether a complete download holds every dataset, and its button says
// what will be done; datasets that no download holds are erased only with the box ticked, which starts unticked at
// every opening. Closed only by its buttons or Escape, which is Cancel.
PopupPanel {
    id: popup
    objectName: "eraseMemoryPopup"
    width: 500
    focus: true
    closePolicy: Popup.CloseOnEscape

    // While the controller's datasets are counted and compared with its last complete download.
    property bool checking: false
    // Every dataset in the controller is in the files of a complete download that are still there.
    property bool safe: false
    property string checkText: ""

    signal eraseRequested(bool eraseChecked, bool force)

    // What the question says and allows is decided there; the box only hands over whether it is ticked.
    readonly property EraseMemoryQuestion question: EraseMemoryQuestion {
        checking: popup.checking
        safe: popup.safe
        checkText: popup.checkText
        forceChecked: notDownloadedCheck.checked
    }

    onAboutToShow: {
        question.resetBoxes()
        notDownloadedCheck.checked = question.forceChecked
    }
    defaultButton: cancelButton

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0
        focus: true
        Keys.onReturnPressed: popup.pressDefault()
        Keys.onEnterPressed: popup.pressDefault()
        // Asked as directly as Erase Cards asks.
        Label {
            objectName: "eraseMemoryQuestion"
            text: "Erase the controller's memory?"
            font.bold: true
            font.pixelSize: 18
            bottomPadding: 6
            Layout.fillWidth: true
        }
        // It names the folder of the download: a line never ends inside its path.
        PathLabel {
            objectName: "eraseMemoryCheckText"
            text: popup.question.statusText
            color: popup.question.datasetsAtRisk ? Material.color(Material.Red, Material.Shade300) : Material.foreground
            font.bold: popup.question.datasetsAtRisk
            Layout.fillWidth: true
            Layout.bottomMargin: 8
        }
        Label {
            objectName: "eraseMemoryWarning"
            text: "This removes every dataset from the controller. It can't be undone."
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        CheckBox {
            id: notDownloadedCheck
            objectName: "eraseNotDownloadedCheck"
            Accessible.name: text
            text: "Erase datasets that were not downloaded"
            visible: popup.question.datasetsAtRisk
        }
        RowLayout {
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignRight
            ColouredButton {
                id: confirmButton
                objectName: "eraseMemoryConfirmButton"
                text: popup.question.buttonText
                danger: true
                returnClicks: false
                enabled: popup.question.canConfirm
                reason: popup.question.reason
                onClicked: {
                    popup.eraseRequested(true, !popup.safe)
                    popup.close()
                }
            }
            ActionButton {
                id: cancelButton
                objectName: "eraseMemoryCancelButton"
                returnClicks: false
                text: "Cancel"
                onClicked: {
                    popup.eraseRequested(false, false)
                    popup.close()
                }
            }
        }
        ReasonLabel { button: confirmButton; Layout.alignment: Qt.AlignRight }
    }
}
