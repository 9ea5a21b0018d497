import QtQuick 2.15
import QtQuick.Controls 2.15
import Marovex.Window 1.0

// The project name, which goes into every file name on the destination: it says what
// is allowed, and "problem" tells what is wrong with the typed name.
WhiteTextField {
    readonly property string rule: WindowRules.projectNameRule
    readonly property string problem: WindowRules.projectNameProblem(text)
    // The rule while the field is pointed at or focused, for the window's hint line: a tool tip above the field
    // covered the folder field above it. A name that breaks the rule has it in the line below the field instead.
    readonly property string hint: (hovered || activeFocus) && problem === "" ? rule : ""
    // Short enough for the field at the window's least width; the rule is in the hint line and, for a name that
    // breaks it, in the line below the field.
    placeholderText: "Optional"
    hoverEnabled: true
    Accessible.description: rule
}
