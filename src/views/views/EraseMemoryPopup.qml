import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks before the controller's memory is erased; closed only by its buttons or Escape, which is Cancel.
PopupPanel {
    id: popup
    objectName: "eraseMemoryPopup"
    width: 500
    height: 200
    focus: true
    closePolicy: Popup.CloseOnEscape

    signal eraseRequested(bool eraseChecked)

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Label { text: "Please check all that apply:"; Layout.fillWidth: true }
        CheckBox { id: eraseMemoryCheck; objectName: "eraseMemoryCheck"; text: "Erase memory. This can't be undone."; checked: true }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ColouredButton {
                objectName: "eraseMemoryConfirmButton"
                text: "Erase"
                danger: true
                onClicked: {
                    popup.eraseRequested(eraseMemoryCheck.checked)
                    popup.close()
                }
            }
            ActionButton {
                id: cancelButton
                objectName: "eraseMemoryCancelButton"
                text: "Cancel"
                onClicked: {
                    popup.eraseRequested(false)
                    popup.close()
                }
            }
        }
    }
}
