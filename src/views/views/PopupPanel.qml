import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A modal pop-up in the middle of the window whose panel and backdrop draw on every
// scene graph backend (the style's shadow needs OpenGL and leaves the panel invisible
// without it). It is never taller than the window. It takes the keyboard focus when it
// opens, on its default button, and gives it back where it was when it closes.
Popup {
    id: panel
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    height: Math.min(implicitHeight, parent ? parent.height - 20 : implicitHeight)

    // The button that Return presses wherever the focus is in the pop-up, focused when it opens.
    property Item defaultButton: null
    property Item focusBefore: null
    property int focusBeforeReason: Qt.OtherFocusReason

    function pressDefault() {
        if (defaultButton && defaultButton.visible && defaultButton.enabled)
            defaultButton.clicked()
    }

    function focusDefault() {
        if (opened && defaultButton && defaultButton.visible)
            defaultButton.forceActiveFocus(Qt.TabFocusReason)
    }

    onAboutToShow: {
        var window = ApplicationWindow.window
        focusBefore = window ? window.activeFocusItem : null
        focusBeforeReason = focusBefore && focusBefore.focusReason !== undefined ? focusBefore.focusReason : Qt.OtherFocusReason
    }
    onOpened: focusDefault()
    onClosed: {
        if (focusBefore && focusBefore.visible && focusBefore.enabled)
            focusBefore.forceActiveFocus(focusBeforeReason)
        focusBefore = null
    }

    background: Rectangle {
        radius: 2
        color: Material.dialogColor
        border.width: 1
        border.color: "#5a5a5a"
    }
    Overlay.modal: Rectangle {
        color: "#99000000"
    }
}
