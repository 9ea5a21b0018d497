import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "Texts.js" as Texts

// A progress bar 35 px high with its latest status line laid over it. A finished
// job fills the bar in the colour of its outcome: teal when done, amber when files
// were not copied or not verified, red when it failed. A line too long for the bar
// loses the middle of its path, not of its message; the whole line is in a tool tip.
ProgressBar {
    id: bar
    // A screen reader reads the bar's report; its name is given where it is used ("Card 1 progress").
    Accessible.description: text
    property string text: ""
    // The outcome the job decided for this report ("done", "warned", "partial", "failed", "refused"), never read from
    // its text; a line of the window's own (a removed card, the idle bar) leaves it empty and counts as done.
    property string reportedOutcome: ""
    property alias textItem: overlay
    readonly property string outcome: value < to ? "running" : reportedOutcome !== "" ? reportedOutcome : "done"
    readonly property bool amber: outcome === "partial" || outcome === "warned"
    readonly property color fillColor: outcome === "failed" || outcome === "refused"
                                       ? Material.color(Material.Red, Material.Shade700)
                                       : amber ? Material.color(Material.Amber, Material.Shade800)
                                       : Material.color(Material.Teal, Material.Shade700)
    readonly property bool elided: overlay.text !== text

    from: 0
    to: 3
    value: 0
    implicitHeight: 35
    hoverEnabled: true

    readonly property bool toolTipShown: tip.visible
    readonly property string toolTipText: tip.text

    // Over the bar itself, not above it: a tip above would cover the button in the row above (Cancel, when the
    // page scrolled a bar under the pointer), and the pointer on it keeps the bar hovered.
    ToolTip {
        id: tip
        visible: bar.hovered && bar.elided
        text: bar.text
        delay: 300
        y: Math.round((bar.height - height) / 2)
    }

    background: Rectangle {
        implicitHeight: 35
        radius: 3
        color: "#3a3a3a"
    }
    contentItem: Item {
        implicitHeight: 35
        Rectangle {
            objectName: "fill"
            // A refused job reports an empty range: its bar is full like any other end.
            width: (bar.outcome === "running" ? bar.visualPosition : (bar.text === "" ? 0 : 1)) * parent.width
            height: parent.height
            radius: 3
            color: bar.fillColor
        }
    }
    FontMetrics {
        id: metrics
        font: overlay.font
    }
    Label {
        id: overlay
        z: 1
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        text: Texts.elidePath(bar.text, function (line) { return metrics.advanceWidth(line) <= overlay.width })
        color: bar.amber ? "#000000" : "#FFFFFF"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
