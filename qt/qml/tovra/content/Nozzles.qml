import QtQuick
import QtQuick.Controls
import tovra

// The four nozzles of the head.
GroupBox {
    id: root
    // Prefix of the objectNames ("<page>.nozzle<n>...").
    property string scope: "nozzles"

    title: qsTr("Nozzles")

    Column {
        spacing: 4
        NozzleImpl { scope: root.scope + ".nozzle0"; nozzle: UiNozzle0 }
        NozzleImpl { scope: root.scope + ".nozzle1"; nozzle: UiNozzle1 }
        NozzleImpl { scope: root.scope + ".nozzle2"; nozzle: UiNozzle2 }
        NozzleImpl { scope: root.scope + ".nozzle3"; nozzle: UiNozzle3 }
    }
}
