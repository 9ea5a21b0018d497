import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import "Texts.js" as Texts

// A file or folder chooser that reports the chosen location as a path.
Dialogs.FileDialog {
    signal chosen(string path)

    selectMultiple: false
    sidebarVisible: true
    modality: Qt.WindowModal
    onAccepted: chosen(Texts.urlToPath(fileUrl))
}
