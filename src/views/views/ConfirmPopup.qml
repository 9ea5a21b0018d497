import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A question before an action that changes what the user did not choose to lose.
// Escape and "Cancel" decline; only the red button accepts.
PopupPanel {
    id: popup
    width: 500
    focus: true
    closePolicy: Popup.CloseOnEscape

    property alias question: questionText.text
    property alias confirmText: confirmButton.text
    property string confirmName: ""
    property string cancelName: ""

    signal confirmed()

    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12
        Label {
            id: questionText
            objectName: "confirmQuestion"
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ColouredButton {
                id: confirmButton
                objectName: popup.confirmName
                danger: true
                onClicked: {
                    popup.close()
                    popup.confirmed()
                }
            }
            ActionButton { id: cancelButton; objectName: popup.cancelName; text: "Cancel"; onClicked: popup.close() }
        }
    }
}
