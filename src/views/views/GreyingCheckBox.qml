import QtQuick 2.15
import QtQuick.Controls 2.15

// A check box whose text turns grey while it is disabled.
CheckBox {
    id: control
    Accessible.name: text
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? "#FFFFFF" : "#999999"
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
        wrapMode: Text.WordWrap
    }
}
