import QtQuick
import QtQuick.Controls

// A modal form over the main window that only its own buttons close, with the error its
// last attempt left, cleared when it closes.
Popup {
    property string errMsg: ""

    // Its own size, which a window of its own (QuestionWindow) takes from it.
    implicitWidth: 800
    implicitHeight: 640
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose

    onClosed: errMsg = ""
}
