import QtQuick
import tovra

// The current session's counters. Closed after a run that ended with a stop, a warning
// or an error, it returns the machine to idle.
SecondaryWindow {
    id: root
    objectName: "windowSession"
    title: qsTr("Session")
    bottomButtons: 0

    content: SessionWindowImpl {}

    onVisibleChanged: {
        if (root.visible || root.putAway)
            return
        const id = UiActiveObject.activeId
        if (id === ActiveObject.ACT_STOP || id === ActiveObject.ACT_WARN || id === ActiveObject.ACT_ERROR)
            UiActiveObject.activeId = ActiveObject.ACT_IDLE
    }

    ScopeBindings { target: root.item; scope: UiSession }
}
