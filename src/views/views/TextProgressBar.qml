import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A progress bar 35 px high with its latest status line laid over it.
ProgressBar {
    id: bar
    property alias text: overlay.text
    property alias textItem: overlay

    from: 0
    to: 3
    value: 0
    implicitHeight: 35

    background: Rectangle {
        implicitHeight: 35
        radius: 3
        color: "#3a3a3a"
    }
    contentItem: Item {
        implicitHeight: 35
        Rectangle {
            width: bar.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: Material.color(Material.Teal, Material.Shade700)
        }
    }
    Label {
        id: overlay
        z: 1
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        color: "#FFFFFF"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideMiddle
    }
}
