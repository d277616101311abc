import QtQuick
import QtQuick.Controls

// A modal form over the main window that only its own buttons close, with the error its
// last attempt left, cleared when it closes.
Popup {
    property string errMsg: ""

    width: 800
    height: 640
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose

    onClosed: errMsg = ""
}
