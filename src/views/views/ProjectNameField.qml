import QtQuick 2.15
import QtQuick.Controls 2.15
import Marovex.Window 1.0

// The project name, which goes into every file name on the destination: it says what
// is allowed, and "problem" tells what is wrong with the typed name.
WhiteTextField {
    readonly property string rule: WindowRules.projectNameRule
    readonly property string problem: WindowRules.projectNameProblem(text)
    // Short enough for the field at the window's least width; the rule is in the tool tip and, for a name that
    // breaks it, in the line below the field.
    placeholderText: "Optional"
    hoverEnabled: true
    ToolTip.text: rule
    ToolTip.visible: hovered
    ToolTip.delay: 500
    Accessible.description: rule
}
