import QtQuick 2.15

// A frame around the control that the keyboard has moved the focus to, drawn over
// any style, so the focus can be seen on every control, the coloured buttons too.
Rectangle {
    id: frame
    objectName: "focusFrame"
    // The window's active focus item.
    property Item target: null
    readonly property bool shown: target !== null && target.activeFocus && fromKeyboard(target)

    function fromKeyboard(item) {
        var reason = item.focusReason
        return reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason || reason === Qt.ShortcutFocusReason
    }

    parent: shown ? target : null
    visible: shown
    anchors.fill: parent
    anchors.margins: -3
    z: 1000
    color: "transparent"
    radius: 5
    border.width: 2
    border.color: "#FFD54F"
}
