import QtQuick
import QtQuick.Controls
import tovra

// A choice that mirrors an option: it selects what the option holds whenever the option
// changes (no entry for a value it does not list) and reports only the operator's own
// choices through chosen. Its list drops down in front of every window of the program
// (PopupHost), not under the windows kept above the choice's own.
ComboBox {
    id: combo
    // Every instance names itself by the window's rule; this only marks one that forgot.
    objectName: "roleCombo"
    // The value the option holds; the combo only reads it.
    property var option
    // Entries are {text, value} objects, or texts whose value is their index.
    readonly property bool byValue: model && model.length > 0 && typeof model[0] === "object"
    signal chosen(var value)

    textRole: byValue ? "text" : ""
    valueRole: byValue ? "value" : ""

    function select() {
        const index = byValue ? indexOfValue(option) : option
        currentIndex = index >= 0 && index < count ? index : -1
    }

    PopupHost {
        control: combo
    }
    // A key never chooses in a list that is not shown under the choice: Up and Down open the
    // list, as Space does, and move in it once it shows; Return chooses there.
    Keys.onPressed: function (event) {
        if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && !combo.popup.visible) {
            combo.popup.open()
            event.accepted = true
        }
    }

    onOptionChanged: select()
    onModelChanged: select()
    Component.onCompleted: select()
    onActivated: function (index) {
        chosen(byValue ? currentValue : index)
    }
}
