import QtQuick 2.15
import QtQuick.Controls 2.15

// Shown while a controller job runs, with the job's latest report and its bar ("Starting ..." and an empty bar until
// the first report). A job that failed, or did not do all it should, leaves its last line here under "Error" or
// "Warning" until the user closes it.
MessagePopup {
    id: popup
    objectName: "waitPopup"
    closePolicy: finished ? Popup.CloseOnEscape : Popup.NoAutoClose

    // "running", or how the job ended ("failed", "partial").
    property string outcome: "running"
    readonly property bool finished: outcome !== "running"

    kind: outcome === "failed" ? "error" : outcome === "partial" ? "warning" : "wait"
    placeholder: visible && !finished ? "Starting ..." : ""
    acceptShown: finished
    titleName: "waitTitle"
    textName: "waitText"
    acceptName: "waitOkButton"

    onClosed: outcome = "running"
}
