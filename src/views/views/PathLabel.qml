import QtQuick 2.15
import QtQuick.Controls 2.15
import "Texts.js" as Texts

// A wrapped text that names a folder or file: its lines break between words, never inside the path, whose middle
// is left out when a line of its own is too narrow for it (the whole text is then in a tool tip). "text" is the text
// itself, for screen readers; what is drawn carries the joins.
Item {
    id: label
    property string text: ""
    property alias color: shown.color
    property alias font: shown.font
    property alias wrapMode: shown.wrapMode
    property alias horizontalAlignment: shown.horizontalAlignment
    // What is drawn, and whether it lacks part of the path.
    readonly property alias textItem: shown
    readonly property bool elided: Texts.withoutJoins(shown.text) !== text

    implicitWidth: shown.implicitWidth
    implicitHeight: shown.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Label {
        id: shown
        width: label.width
        wrapMode: Text.WordWrap
        text: Texts.wholePath(label.text, function (path) { return metrics.advanceWidth(path) <= shown.width })
        Accessible.ignored: true
    }
    FontMetrics {
        id: metrics
        font: shown.font
    }
    HoverHandler { id: hover }
    readonly property bool toolTipShown: tip.visible
    readonly property string toolTipText: tip.text
    // Over the text itself, as a bar's: above it, it would cover the line or control above.
    ToolTip {
        id: tip
        visible: label.elided && hover.hovered
        text: label.text
        delay: 300
        y: Math.round((label.height - height) / 2)
    }
}
