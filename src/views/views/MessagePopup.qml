import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A message for the user, titled "Info" or "Error", closed by "Ok", Escape or a press outside.
PopupPanel {
    id: popup
    objectName: "messagePopup"
    width: 500
    height: 200
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    property alias text: messageText.text
    property bool error: false

    function show(message, isError) {
        text = message
        error = isError === true
        open()
    }

    onOpened: okButton.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.fill: parent
        Label { objectName: "messageTitle"; text: popup.error ? "Error" : "Info"; font.bold: true; Layout.fillWidth: true }
        Label {
            id: messageText
            objectName: "messageText"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        ActionButton {
            id: okButton
            objectName: "messageOkButton"
            text: "Ok"
            Layout.alignment: Qt.AlignHCenter
            onClicked: popup.close()
        }
    }
}
