import QtQuick 2.15
import QtQuick.Controls 2.15

// A button that Return and Enter press as well as Space. In a pop-up, Return goes on to the pop-up, which presses
// its default button (returnClicks false). Only the keyboard gives it the focus: a click leaves none hidden on it.
Button {
    id: control
    property bool returnClicks: true
    // Why the button is disabled: a ReasonLabel shows it below the button, and a screen reader reads it.
    property string reason: ""
    Accessible.description: !enabled ? reason : ""
    focusPolicy: Qt.TabFocus
    // What a screen reader says; a button whose text does not tell what it does ("...") names it where it is used.
    Accessible.name: text

    function returnPressed(event) {
        if (returnClicks)
            control.clicked()
        else
            event.accepted = false
    }

    Keys.onReturnPressed: returnPressed(event)
    Keys.onEnterPressed: returnPressed(event)
}
