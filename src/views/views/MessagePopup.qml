import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15

// Every message, question and result of the window: a title that says which it is, the text (without the title
// repeated in front of it), the running job's bar, and one or two buttons. Return presses the default button:
// the first one, or the second ("Cancel", "Wait") for a question whose first button changes something.
PopupPanel {
    id: popup
    objectName: "messagePopup"
    width: 500
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // "error", "warning", "question", "done", or "wait" while a job runs.
    property string kind: "done"
    readonly property string title: kind === "error" ? "Error" : kind === "warning" ? "Warning"
                                    : kind === "question" ? "Question" : kind === "wait" ? "Please wait ..." : "Done"
    property string text: ""
    // What shows while there is no text.
    property string placeholder: ""
    readonly property string shownText: text === "" ? placeholder
                                        : text.indexOf(title + ": ") === 0 ? text.slice(title.length + 2) : text
    // The running job's report { from, to, value } for the bar, or null for none.
    property var report: null
    // While a job runs its bar always shows, empty until its first report; otherwise only a running report's.
    readonly property bool barShown: kind === "wait" || (report !== null && report.value < report.to)
    property alias acceptText: acceptButton.text
    property bool acceptShown: true
    property bool acceptDanger: false
    // No second button when empty.
    property string rejectText: ""
    property bool rejectIsDefault: false
    // The objectNames of the parts, different for each pop-up.
    property string titleName: "messageTitle"
    property string textName: "messageText"
    property string acceptName: "messageOkButton"
    property string rejectName: ""

    signal accepted()
    signal rejected()

    // One message at a time: a new one takes the place of the one shown.
    function show(message, messageKind) {
        text = message
        kind = messageKind
        open()
    }

    defaultButton: rejectIsDefault && rejectButton.visible ? rejectButton : acceptShown ? acceptButton : null
    onDefaultButtonChanged: focusDefault()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12
        focus: true
        Keys.onReturnPressed: popup.pressDefault()
        Keys.onEnterPressed: popup.pressDefault()

        Label {
            objectName: popup.titleName
            text: popup.title
            font.bold: true
            // Light enough on the panel for text (4.5:1 at least).
            color: popup.kind === "error" ? Material.color(Material.Red, Material.Shade200)
                   : popup.kind === "warning" ? Material.color(Material.Amber) : "#FFFFFF"
            Layout.fillWidth: true
        }
        // A message may name a folder or file: a line never ends inside its path.
        PathLabel {
            objectName: popup.textName
            text: popup.shownText
            color: "#FFFFFF"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            // A message alone keeps some room; the bar below a job's line needs none.
            Layout.minimumHeight: popup.barShown ? 0 : 48
        }
        TextProgressBar {
            objectName: popup.objectName + "Bar"
            Accessible.name: popup.title
            visible: popup.barShown
            from: popup.report ? popup.report.from : 0
            to: popup.report ? popup.report.to : 1
            value: popup.report ? popup.report.value : 0
            Layout.fillWidth: true
            Layout.preferredHeight: 12
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ActionButton {
                id: acceptButton
                objectName: popup.acceptName
                text: "Ok"
                // Red, as every button that deletes or resets.
                Material.background: popup.acceptDanger ? "#aa3333" : undefined
                Material.foreground: popup.acceptDanger ? "#FFFFFF" : undefined
                visible: popup.acceptShown
                returnClicks: false
                onClicked: {
                    popup.close()
                    popup.accepted()
                }
            }
            ActionButton {
                id: rejectButton
                objectName: popup.rejectName
                text: popup.rejectText
                visible: popup.rejectText !== ""
                returnClicks: false
                onClicked: {
                    popup.close()
                    popup.rejected()
                }
            }
        }
    }
}
