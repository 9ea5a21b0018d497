import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A message for the user, closed by "Ok", Escape or a press outside.
PopupPanel {
    id: popup
    objectName: "messagePopup"
    x: 100
    y: 100
    width: 500
    height: 200
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    property alias text: messageText.text

    function show(message) {
        text = message
        open()
    }

    ColumnLayout {
        anchors.fill: parent
        Label { text: "Info"; font.bold: true; Layout.fillWidth: true }
        Label {
            id: messageText
            objectName: "messageText"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Button {
            objectName: "messageOkButton"
            text: "Ok"
            Layout.alignment: Qt.AlignHCenter
            onClicked: popup.close()
        }
    }
}
