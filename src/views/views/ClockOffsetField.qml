import QtQuick 2.15

// The cameras' clock offset for the sensor match: whole seconds the cameras are behind the
// controller, negative when ahead; empty to find it from the data. "problem" tells what is wrong.
WhiteTextField {
    readonly property string problem: /^\s*([-+]?\d{1,10})?\s*$/.test(text) && Math.abs(Number(text)) <= 632448000
                                      ? "" : "The camera clock offset is a whole number of seconds, the cameras "
                                             + "behind the controller (negative: ahead), or empty to find it."
    placeholderText: "find it"
}
