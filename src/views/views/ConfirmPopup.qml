import QtQuick 2.15
import QtQuick.Controls 2.15

// A question before an action that changes what the user did not choose to lose.
// Escape and "Cancel" decline, and Return presses "Cancel"; only the red button accepts.
MessagePopup {
    id: popup
    closePolicy: Popup.CloseOnEscape
    kind: "question"

    property alias question: popup.text
    property alias confirmText: popup.acceptText
    property alias confirmName: popup.acceptName
    property alias cancelName: popup.rejectName

    signal confirmed()

    acceptDanger: true
    rejectText: "Cancel"
    rejectIsDefault: true
    textName: "confirmQuestion"
    titleName: objectName + "Title"
    onAccepted: confirmed()
}
