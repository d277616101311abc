import QtQuick
import tovra
import "utils.mjs" as Utils

// The current project's counters and configuration report.
SecondaryWindow {
    id: root
    objectName: "windowProject"
    title: qsTr("Project")

    content: ProjectWindowImpl {}

    Binding { target: root.item; property: "name"; value: UiProject.name; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "pass"; value: String(UiProject.pass); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "fail"; value: String(UiProject.fail); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "uph"; value: String(UiProject.uph); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "used"; value: UiProject.used; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "ratio"; value: Utils.formatRatio(UiProject.ratio); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "startAt"; value: Utils.formatStamp(UiProject.startAt); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "stopAt"; value: Utils.formatStamp(UiProject.stopAt); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding {
        target: root.item; property: "latestUpdateAt"; value: Utils.formatStamp(UiProject.latestUpdateAt)
        when: root.item !== null; restoreMode: Binding.RestoreNone
    }
    Binding { target: root.item; property: "lbl"; value: UiProject.label; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "mode"; value: UiProject.mode; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "confRep"; value: UiProject.confRep; when: root.item !== null; restoreMode: Binding.RestoreNone }
}
