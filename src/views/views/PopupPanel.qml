import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A modal pop-up in the middle of the window whose panel and backdrop draw on every
// scene graph backend (the style's shadow needs OpenGL and leaves the panel invisible
// without it). It is never taller than the window.
Popup {
    modal: true
    anchors.centerIn: Overlay.overlay
    height: Math.min(implicitHeight, parent ? parent.height - 20 : implicitHeight)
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
