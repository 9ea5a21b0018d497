import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Shown while a controller job runs, with the job's latest status line. A job that
// failed, or did not do all it should, leaves its last line here in the colour of
// that outcome until the user closes it.
PopupPanel {
    id: popup
    objectName: "waitPopup"
    width: 500
    height: 200
    closePolicy: finished ? Popup.CloseOnEscape : Popup.NoAutoClose

    property alias text: waitText.text
    // "running", or how the job ended ("failed", "partial").
    property string outcome: "running"
    readonly property bool finished: outcome !== "running"

    onClosed: outcome = "running"

    ColumnLayout {
        anchors.fill: parent
        Label {
            objectName: "waitTitle"
            text: popup.outcome === "failed" ? "Error" : popup.outcome === "partial" ? "Warning" : "Please wait ..."
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Label {
            id: waitText
            objectName: "waitText"
            color: popup.outcome === "failed" ? Material.color(Material.Red, Material.Shade300)
                   : popup.outcome === "partial" ? Material.color(Material.Amber) : "#FFFFFF"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        ActionButton {
            objectName: "waitOkButton"
            text: "Ok"
            visible: popup.finished
            Layout.alignment: Qt.AlignHCenter
            onClicked: popup.close()
        }
    }
}
