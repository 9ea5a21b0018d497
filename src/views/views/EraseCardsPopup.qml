import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Marovex.Window 1.0

// Asks "Erase 3 cards?" (or "Prepare 3 cards?"), names the cards it will touch and what will be done to them, and
// its button says exactly that ("Erase 3 Cards"); closed only by its buttons or Escape, which is Cancel. The boxes
// start as they are at every opening. While the cards' copies are checked it shows a bar per card and Erase waits; then it
// tells, per card, whether every file has a verified copy; when one has not (or that cannot be known), erasing
// needs the third box, which starts unticked at every opening.
PopupPanel {
    id: popup
    objectName: "eraseCardsPopup"
    width: 560
    focus: true
    closePolicy: Popup.CloseOnEscape

    // The chosen cards: { number, path, label }, the label empty when the volume has none.
    property var cards: []
    // One line per card, as the controller words them.
    property var copyLines: []
    // Some card holds files without a verified copy, or the record of copies could not be read.
    property bool confirmNeeded: false
    // The check of the cards' copies is reading; its latest report per card number.
    property bool checking: false
    property var checkReports: ({})

    signal eraseRequested(bool eraseChecked, bool syncChecked)

    // What the question says and allows is decided there; the boxes only hand over what is ticked.
    readonly property EraseCardsQuestion question: EraseCardsQuestion {
        cardCount: popup.cards.length
        checking: popup.checking
        confirmNeeded: popup.confirmNeeded
        eraseChecked: eraseCardsCheck.checked
        syncChecked: syncConfigCheck.checked
        unverifiedChecked: eraseUnverifiedCheck.checked
    }
    readonly property bool prepareOnly: question.prepareOnly

    onAboutToShow: {
        question.resetBoxes()
        eraseCardsCheck.checked = question.eraseChecked
        syncConfigCheck.checked = question.syncChecked
        eraseUnverifiedCheck.checked = question.unverifiedChecked
    }
    defaultButton: cancelButton

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0
        focus: true
        Keys.onReturnPressed: popup.pressDefault()
        Keys.onEnterPressed: popup.pressDefault()
        Label {
            objectName: "eraseCardsQuestion"
            text: popup.question.question
            font.bold: true
            font.pixelSize: 18
            bottomPadding: 6
            Layout.fillWidth: true
        }
        CheckBox { id: eraseCardsCheck; objectName: "eraseCardsCheck"; text: "Erase cards. This can't be undone."; Accessible.name: text; checked: true }
        CheckBox { id: syncConfigCheck; objectName: "syncConfigCheck"; text: "Write sync configuration files"; Accessible.name: text; checked: true }
        HintLabel {
            objectName: "syncConfigHint"
            text: "Sets each camera to start and stop recording together with the others, with time-lapse off."
            leftPadding: syncConfigCheck.indicator.width + syncConfigCheck.spacing + syncConfigCheck.leftPadding
            Layout.fillWidth: true
        }
        CheckBox {
            id: eraseUnverifiedCheck
            objectName: "eraseUnverifiedCheck"
            text: "Erase cards with files that have no verified copy"
            Accessible.name: text
            visible: popup.confirmNeeded
            checked: false
        }
        Label {
            objectName: "eraseCardsWarning"
            text: popup.question.warning
            color: eraseCardsCheck.checked ? Material.color(Material.Red, Material.Shade300) : Material.foreground
            font.bold: eraseCardsCheck.checked
            topPadding: 12
            bottomPadding: 4
            Layout.fillWidth: true
        }
        Repeater {
            model: popup.cards
            Label {
                objectName: "eraseCardLine" + modelData.number
                text: popup.question.cardLine(modelData.number, modelData.path, modelData.label)
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }
        EraseCheckBars {
            objectName: "eraseCheckBars"
            visible: popup.checking
            cards: popup.cards
            reports: popup.checkReports
            Layout.fillWidth: true
            Layout.topMargin: 8
        }
        Repeater {
            model: popup.copyLines
            // A line may name a card's file or a destination: it never ends inside the path.
            PathLabel {
                objectName: "copyLine" + index
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.topMargin: index === 0 ? 8 : 0
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 12
            ColouredButton {
                id: confirmButton
                objectName: "eraseCardsConfirmButton"
                text: popup.question.buttonText
                danger: !popup.prepareOnly
                returnClicks: false
                enabled: popup.question.canConfirm
                reason: popup.question.reason
                onClicked: {
                    popup.eraseRequested(eraseCardsCheck.checked, syncConfigCheck.checked)
                    popup.close()
                }
            }
            ActionButton { id: cancelButton; objectName: "eraseCardsCancelButton"; text: "Cancel"; returnClicks: false; onClicked: popup.close() }
        }
        ReasonLabel { button: confirmButton; Layout.alignment: Qt.AlignRight }
    }
}
