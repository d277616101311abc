import QtQuick
import tovra
import "utils.mjs" as Utils

// The current project's counters and configuration report.
SecondaryWindow {
    id: root
    objectName: "windowProject"
    title: qsTr("Project")

    content: ProjectWindowImpl {}

    ScopeBindings { target: root.item; scope: UiProject }
    Binding {
        target: root.item; property: "latestUpdateAt"; value: Utils.formatStamp(UiProject.latestUpdateAt)
        when: root.item !== null; restoreMode: Binding.RestoreNone
    }
    Binding { target: root.item; property: "lbl"; value: UiProject.label; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "mode"; value: UiProject.mode; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "confRep"; value: UiProject.confRep; when: root.item !== null; restoreMode: Binding.RestoreNone }
}
