import QtQuick 2.15
import Marovex.Window 1.0

// The cameras' clock offset for the sensor match: whole seconds the cameras are behind the
// controller, negative when ahead; empty to find it from the data. "problem" tells what is wrong.
WhiteTextField {
    readonly property string problem: WindowRules.clockOffsetProblem(text)
    placeholderText: "find it"
}
