import QtQuick 2.15
import QtQuick.Controls 2.15

// The project name, which goes into every file name on the destination: it says what
// is allowed, and "problem" tells what is wrong with the typed name.
WhiteTextField {
    readonly property string rule: "No / \\ < > : \" | ? * or control characters, and no dot or blank at the end."
    readonly property string problem: /[\u0000-\u001f\u007f\/\\<>:"|?*]/.test(text) || /[. ]$/.test(text)
                                      ? "This name cannot be used. " + rule : ""
    // Short enough for the field at the window's least width; the rule is in the tool tip and, for a name that
    // breaks it, in the line below the field.
    placeholderText: "Optional"
    hoverEnabled: true
    ToolTip.text: rule
    ToolTip.visible: hovered
    ToolTip.delay: 500
    Accessible.description: rule
}
