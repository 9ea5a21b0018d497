import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Marovex.Profile 1.0

// One logging period: its chart with the values of the dataset under the pointer,
// or a line of text for a period of fewer than two datasets.
Item {
    id: panel

    // A profile entry ({ summary, name, path, datasets, period }), or null before there is one.
    property var entry: null

    readonly property string emptyText: "No profile yet. Copy Data shows the dive of each logging period here; "
                                        + "Open CSV... shows those of earlier downloads."

    // Tall enough for a chart that can be read: at least 200 px of it.
    implicitHeight: panelColumn.implicitHeight

    ColumnLayout {
        id: panelColumn
        anchors.fill: parent
        spacing: 6

        ProfileChart {
            id: profileChart
            objectName: "profileChart"
            period: panel.entry ? panel.entry.period : null
            dark: panel.Material.theme === Material.Dark
            visible: hasChart
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200

            MouseArea {
                objectName: "profileHoverArea"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                // Entering reports no position change: the first dataset under the pointer shows at once.
                onEntered: profileChart.hoveredIndex = profileChart.indexAt(mouseX)
                onPositionChanged: profileChart.hoveredIndex = profileChart.indexAt(mouse.x)
                onExited: profileChart.hoveredIndex = -1
            }
        }

        Label {
            objectName: "profileValues"
            visible: profileChart.hasChart
            text: profileChart.hoverText !== "" ? profileChart.hoverText : "Point at the chart to see a dataset's values."
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Label {
            objectName: "profileText"
            visible: !profileChart.hasChart
            text: panel.entry ? profileChart.text : panel.emptyText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
