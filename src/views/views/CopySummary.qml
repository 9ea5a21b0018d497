import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Under the card bars after a copy job: what each card brought into the destination, the files not copied and the
// warnings, and "Open Folder". It shows what its state object (CopySummaryState) holds.
ColumnLayout {
    id: panel
    // The CopySummaryState to show; nothing shows while it holds no summary.
    property QtObject summary: null
    readonly property bool shown: summary !== null && summary.shown
    visible: shown
    spacing: 2

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Label {
            objectName: "copySummaryHeading"
            text: panel.shown ? panel.summary.heading : ""
            font.bold: true
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        ActionButton {
            objectName: "openFolderButton"
            text: "Open Folder"
            Accessible.description: panel.shown ? "Opens " + panel.summary.destination : ""
            onClicked: panel.summary.openFolder()
        }
    }
    Label {
        objectName: "copySummaryDestination"
        text: panel.shown ? "Destination: " + panel.summary.destination : ""
        elide: Text.ElideMiddle
        Layout.fillWidth: true
    }
    Repeater {
        model: panel.shown ? panel.summary.cardLines : []
        Label {
            objectName: "copySummaryCard" + index
            text: modelData
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
    Repeater {
        model: panel.shown ? panel.summary.problemLines : []
        // A file not copied is named by its path, which a line never ends inside; in a warning hint's colour.
        PathLabel {
            objectName: "copySummaryProblem" + index
            text: modelData
            color: Material.color(Material.Amber)
            font.pixelSize: 13
            Layout.fillWidth: true
        }
    }
}
