import QtQuick 2.15
import QtQuick.Controls 2.15

// A green or red action button: the colour tells a safe action from one that deletes.
ActionButton {
    id: control
    property bool danger: false
    readonly property color baseColor: danger ? "#aa3333" : "#33aa33"
    readonly property color pressedColor: danger ? "#cc6666" : "#66cc66"

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? "#FFFFFF" : "#999999"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        y: control.topInset
        height: control.height - control.topInset - control.bottomInset
        radius: 4
        border.width: 1
        border.color: Qt.darker(control.baseColor, 1.4)
        color: control.down ? control.pressedColor : control.baseColor
        // A disabled action stays recognisable but visibly out of reach.
        opacity: control.enabled ? 1.0 : 0.35
    }
}
