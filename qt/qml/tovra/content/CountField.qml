import QtQuick
import QtQuick.Controls

// A whole number of a machine object that the operator may edit. It writes only what the
// operator confirms (Return or leaving the field), and only a whole number of 0 or more;
// while the operator types, changes of the property do not replace the text.
TextField {
    id: root
    // Every instance names itself by the page's rule; this only marks one that forgot.
    objectName: "countField"
    property var target: null
    property string key: ""
    readonly property var value: target ? target[key] : 0
    property bool editing: false

    function commit() {
        editing = false
        const typed = text.trim()
        if (/^[0-9]+$/.test(typed) && Number.isSafeInteger(Number(typed)) && Number(typed) <= 2147483647)
            target[key] = Number(typed)
        else
            console.warn(key, "not written, not a whole number of 0 or more:", typed)
        text = value
    }

    implicitHeight: 35
    horizontalAlignment: Text.AlignHCenter
    inputMethodHints: Qt.ImhDigitsOnly
    Component.onCompleted: text = value
    onValueChanged: if (!editing) text = value
    onTextEdited: editing = true
    onAccepted: commit()
    onActiveFocusChanged: if (!activeFocus && editing) commit()
}
