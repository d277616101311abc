import QtQuick
import tovra
import "utils.mjs" as Utils

// The current job's counters; "Update" opens a new job with the form's values.
SecondaryWindow {
    id: root
    objectName: "windowJob"
    title: qsTr("Job")

    content: JobWindowImpl {
        onUpdate: (name, qty, isTotal) => UiJob.newConfUi(name, qty, isTotal)
        onUpdateAndClose: (name, qty, isTotal) => {
            UiJob.newConfUi(name, qty, isTotal)
            root.visible = false
        }
    }

    ScopeBindings { target: root.item; scope: UiJob }
    Binding {
        target: root.item; property: "latestUpdateAt"; value: Utils.formatStamp(UiJob.latestUpdateAt)
        when: root.item !== null; restoreMode: Binding.RestoreNone
    }
    Binding { target: root.item; property: "qty"; value: String(UiJob.qty); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "isTotal"; value: UiJob.isTotal; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "newName"; value: UiJob.name; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "newQty"; value: String(UiJob.qty); when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "newIsTotal"; value: UiJob.isTotal; when: root.item !== null; restoreMode: Binding.RestoreNone }
    Binding { target: root.item; property: "zeziz"; value: UiConfig.endUser === "zeziz"; when: root.item !== null; restoreMode: Binding.RestoreNone }
}
