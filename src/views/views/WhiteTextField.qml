import QtQuick 2.15
import QtQuick.Controls 2.15

// Text fields show white text, grey while disabled, and allow selection by mouse.
TextField {
    color: enabled ? "#FFFFFF" : "#999999"
    selectByMouse: true
}
