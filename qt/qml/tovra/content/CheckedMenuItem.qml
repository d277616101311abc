import QtQuick
import QtQuick.Controls

// A menu entry whose check mark shows a state held elsewhere: a click checks or unchecks
// it by itself, which would break a plain binding, so the state is bound in again.
MenuItem {
    id: root
    // Every use names its own entry; this only keeps an unnamed one findable.
    objectName: "checkedMenuItem"
    property bool isOn: false

    checkable: true
    Binding {
        target: root
        property: "checked"
        value: root.isOn
    }
}
