import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Shown while a controller job runs, with the job's latest status line.
PopupPanel {
    objectName: "waitPopup"
    x: 100
    y: 100
    width: 500
    height: 200
    closePolicy: Popup.NoAutoClose

    property alias text: waitText.text

    ColumnLayout {
        anchors.fill: parent
        Label {
            text: "Please wait ..."
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Label {
            id: waitText
            objectName: "waitText"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
