import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks what closing the window during a copy job means: wait for the copy, or cancel it and quit.
PopupPanel {
    id: popup
    objectName: "closeCopyPopup"
    width: 500
    height: 200
    focus: true
    closePolicy: Popup.CloseOnEscape

    signal cancelAndQuitRequested()

    ColumnLayout {
        anchors.fill: parent
        Label { text: "Info"; font.bold: true; Layout.fillWidth: true }
        Label {
            objectName: "closeCopyText"
            text: "Files are being copied. Wait until the copy has finished, or cancel it and quit: the files copied so far are kept."
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ActionButton {
                objectName: "cancelAndQuitButton"
                text: "Cancel the copy and quit"
                onClicked: {
                    popup.cancelAndQuitRequested()
                    popup.close()
                }
            }
            ActionButton {
                objectName: "waitForCopyButton"
                text: "Wait"
                onClicked: popup.close()
            }
        }
    }
}
