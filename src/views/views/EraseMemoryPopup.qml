import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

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

    onAboutToShow: notDownloadedCheck.checked = false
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
        Label {
            objectName: "eraseMemoryCheckText"
            text: popup.checking ? "Counting the datasets in the controller ..." : popup.checkText
            color: popup.checking || popup.safe ? Material.foreground : Material.color(Material.Red, Material.Shade300)
            font.bold: !popup.checking && !popup.safe
            wrapMode: Text.WordWrap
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
            visible: !popup.checking && !popup.safe
        }
        RowLayout {
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignRight
            ColouredButton {
                id: confirmButton
                objectName: "eraseMemoryConfirmButton"
                // What the datasets' erase does to them: those not downloaded are lost.
                text: popup.checking || popup.safe ? "Erase Memory" : "Erase Without a Download"
                danger: true
                returnClicks: false
                enabled: !popup.checking && (popup.safe || notDownloadedCheck.checked)
                reason: popup.checking ? "Wait until the datasets are counted."
                        : "Tick the box to erase datasets that were not downloaded."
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
