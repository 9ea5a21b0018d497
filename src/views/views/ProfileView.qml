import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The profile view of the Copy Data tab: the logging periods of the last download or
// of the CSV files opened, one chart at a time, chosen from their list.
Item {
    id: view
    implicitHeight: profileGrid.implicitHeight

    // Profile entries, as the application controller's updateProfiles hands them over.
    property var periods: []
    property alias periodIndex: profilePeriodCombo.currentIndex
    readonly property var currentEntry: periodIndex >= 0 && periodIndex < periods.length ? periods[periodIndex] : null

    signal openCsvRequested()

    // A new list shows its first period.
    onPeriodsChanged: profilePeriodCombo.currentIndex = periods.length > 0 ? 0 : -1

    GridLayout {
        id: profileGrid
        // The columns of the tab's own grid, so the rows line up with those above.
        readonly property real cell: (width - 5 * columnSpacing) / 6
        function span(n) { return cell * n + columnSpacing * (n - 1) }
        anchors.fill: parent
        columns: 6
        columnSpacing: 10
        rowSpacing: 10

        Label { text: "Profile:"; font.bold: true; Layout.preferredWidth: profileGrid.span(1) }
        ComboBox {
            id: profilePeriodCombo
            objectName: "profilePeriodCombo"
            Accessible.name: "Profile period"
            model: view.periods.map(function (entry) { return entry.summary })
            enabled: count > 0
            Layout.columnSpan: 4
            Layout.preferredWidth: profileGrid.span(4)
        }
        Button {
            objectName: "openCsvButton"
            Accessible.name: text
            text: "Open CSV..."
            Layout.preferredWidth: profileGrid.span(1)
            onClicked: view.openCsvRequested()
        }

        ProfileChartPanel {
            objectName: "profilePanel"
            entry: view.currentEntry
            Layout.columnSpan: 6
            Layout.preferredWidth: profileGrid.span(6)
            Layout.fillHeight: true
            Layout.minimumHeight: implicitHeight
        }
    }
}
