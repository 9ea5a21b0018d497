import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A bar per chosen card while the erase check reads the card and its copies.
ColumnLayout {
    id: bars
    spacing: 4

    // The chosen cards: { number, path, label }.
    property var cards: []
    // Card number -> its latest report { from, to, value, text, outcome }.
    property var reports: ({})

    Repeater {
        model: bars.cards
        TextProgressBar {
            readonly property var report: bars.reports[modelData.number]
            objectName: "eraseCheckBar" + modelData.number
            Accessible.name: "Card " + modelData.number + " check"
            from: report ? report.from : 0
            to: report ? report.to : 1
            value: report ? report.value : 0
            text: report ? report.text : "Checking Card " + modelData.number + " ..."
            reportedOutcome: report && report.outcome ? report.outcome : ""
            Layout.fillWidth: true
        }
    }
}
