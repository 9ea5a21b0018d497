import QtQuick 2.15
import QtQuick.Controls 2.15

// A button that Return and Enter press as well as Space.
Button {
    id: control
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
}
