import QtQuick 2.15

// The line below an action button that says why it is disabled, while it is.
HintLabel {
    // The button whose reason ("reason") this line shows.
    property Item button: null
    objectName: button ? button.objectName + "Reason" : ""
    text: button && button.visible && !button.enabled ? button.reason : ""
    font.pixelSize: 12
}
