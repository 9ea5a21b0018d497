import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks what preparing the cards should do; closed only by its buttons. It tells, per card, whether every media
// file has a verified copy; when one has not (or that cannot be known), erasing needs the third box, which starts
// unticked at every opening.
PopupPanel {
    id: popup
    objectName: "eraseCardsPopup"
    x: 100
    y: 100
    width: 500
    focus: true
    closePolicy: Popup.NoAutoClose

    // One line per card, as the controller words them.
    property var copyLines: []
    // Some card holds media files without a verified copy, or the record of copies could not be read.
    property bool confirmNeeded: false

    signal eraseRequested(bool eraseChecked, bool syncChecked)

    onAboutToShow: eraseUnverifiedCheck.checked = false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: popup.copyLines
            Label {
                objectName: "copyLine" + index
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.bottomMargin: 4
            }
        }
        Label { text: "Please check all that apply:"; Layout.fillWidth: true; Layout.topMargin: 8 }
        CheckBox { id: eraseCardsCheck; objectName: "eraseCardsCheck"; text: "Erase cards. This can't be undone."; checked: true }
        CheckBox { id: syncConfigCheck; objectName: "syncConfigCheck"; text: "Write sync configuration files"; checked: true }
        CheckBox {
            id: eraseUnverifiedCheck
            objectName: "eraseUnverifiedCheck"
            text: "Erase cards with files that have no verified copy"
            visible: popup.confirmNeeded
            checked: false
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ColouredButton {
                objectName: "eraseCardsConfirmButton"
                text: "Erase"
                danger: true
                enabled: !(eraseCardsCheck.checked && popup.confirmNeeded && !eraseUnverifiedCheck.checked)
                onClicked: {
                    popup.eraseRequested(eraseCardsCheck.checked, syncConfigCheck.checked)
                    popup.close()
                }
            }
            Button { objectName: "eraseCardsCancelButton"; text: "Cancel"; onClicked: popup.close() }
        }
    }
}
