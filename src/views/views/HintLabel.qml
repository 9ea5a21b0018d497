import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A line that explains a control; in the warning colour when it tells what is wrong.
Label {
    property bool warning: false
    color: warning ? Material.color(Material.Amber) : "#BBBBBB"
    font.pixelSize: 13
    wrapMode: Text.WordWrap
    visible: text !== ""
}
