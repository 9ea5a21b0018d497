import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks what preparing the cards should do; closed only by its buttons.
PopupPanel {
    id: popup
    objectName: "eraseCardsPopup"
    x: 100
    y: 100
    width: 500
    height: 200
    focus: true
    closePolicy: Popup.NoAutoClose

    signal eraseRequested(bool eraseChecked, bool syncChecked)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Label { text: "Please check all that apply:"; Layout.fillWidth: true }
        CheckBox { id: eraseCardsCheck; objectName: "eraseCardsCheck"; text: "Erase cards. This can't be undone."; checked: true }
        CheckBox { id: syncConfigCheck; objectName: "syncConfigCheck"; text: "Write sync configuration files"; checked: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ColouredButton {
                objectName: "eraseCardsConfirmButton"
                text: "Erase"
                danger: true
                onClicked: {
                    popup.eraseRequested(eraseCardsCheck.checked, syncConfigCheck.checked)
                    popup.close()
                }
            }
            Button { objectName: "eraseCardsCancelButton"; text: "Cancel"; onClicked: popup.close() }
        }
    }
}
