import QtQuick
import "utils.mjs" as Utils

// The counters every scope window shows, bound from the scope object (a job, project or
// session) into the window's content whenever that is built.
Item {
    id: root
    // The window's content, null while it is not built.
    required property var target
    required property var scope

    Binding { target: root.target; property: "name"; value: root.scope.name; when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "pass"; value: String(root.scope.pass); when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "fail"; value: String(root.scope.fail); when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "uph"; value: String(root.scope.uph); when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "used"; value: root.scope.used; when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "ratio"; value: Utils.formatRatio(root.scope.ratio); when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "startAt"; value: Utils.formatStamp(root.scope.startAt); when: root.target !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.target; property: "stopAt"; value: Utils.formatStamp(root.scope.stopAt); when: root.target !== null; restoreMode: Binding.RestoreNone }
}
