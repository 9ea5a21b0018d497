import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import "Texts.js" as Texts

// A file or folder chooser that reports the chosen location as a path. openCentred opens it
// in the middle of "over" (the window's place on the screen), at least 800 x 560 so that
// long names show, or as large as the user left it.
Dialogs.FileDialog {
    id: dialog
    property rect over: Qt.rect(0, 0, 0, 0)
    readonly property int minimumWidth: 800
    readonly property int minimumHeight: 560

    signal chosen(string path)

    // The dialog places its own window when it opens, so the place is set after that.
    function openCentred() {
        width = Math.max(width, minimumWidth)
        height = Math.max(height, minimumHeight)
        open()
        x = Math.round(over.x + (over.width - width) / 2)
        y = Math.round(over.y + (over.height - height) / 2)
    }

    selectMultiple: false
    sidebarVisible: true
    modality: Qt.WindowModal
    onAccepted: chosen(Texts.urlToPath(fileUrl))
}
