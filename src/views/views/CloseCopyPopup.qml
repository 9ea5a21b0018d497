import QtQuick 2.15
import QtQuick.Controls 2.15

// Asks what closing the window during a copy job means: wait for the copy (the default), or cancel it and quit.
MessagePopup {
    id: popup
    objectName: "closeCopyPopup"
    closePolicy: Popup.CloseOnEscape
    kind: "question"
    text: "Files are being copied. Wait until the copy has finished, or cancel it and quit: the files copied so far are kept."
    titleName: "closeCopyTitle"
    textName: "closeCopyText"
    acceptText: "Cancel the copy and quit"
    acceptName: "cancelAndQuitButton"
    rejectText: "Wait"
    rejectName: "waitForCopyButton"
    rejectIsDefault: true

    signal cancelAndQuitRequested()

    onAccepted: cancelAndQuitRequested()
}
