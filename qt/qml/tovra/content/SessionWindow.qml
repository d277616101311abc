import QtQuick
import tovra
import "utils.mjs" as Utils

// The current session's counters. Closed after a run that ended with a stop, a warning
// or an error, it returns the machine to idle.
SecondaryWindow {
    id: root
    objectName: "windowSession"
    title: qsTr("Session")
    bottomButtons: 0

    content: SessionWindowImpl {}

    onVisibleChanged: {
        if (root.visible)
            return
        const id = UiActiveObject.activeId
        if (id === ActiveObject.ACT_STOP || id === ActiveObject.ACT_WARN || id === ActiveObject.ACT_ERROR)
            UiActiveObject.activeId = ActiveObject.ACT_IDLE
    }

    Binding { target: root.item; property: "name"; value: UiSession.name; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "pass"; value: String(UiSession.pass); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "fail"; value: String(UiSession.fail); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "uph"; value: String(UiSession.uph); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "used"; value: UiSession.used; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "ratio"; value: Utils.formatRatio(UiSession.ratio); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "startAt"; value: Utils.formatStamp(UiSession.startAt); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "stopAt"; value: Utils.formatStamp(UiSession.stopAt); when: root.item !== null; restoreMode: Binding.RestoreNone }
}
