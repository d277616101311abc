import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The nozzles' vacuum knob: one valve column per nozzle.
KnobBox {
    id: root
    property alias btnMute: root.button
    property alias n0: n0
    property alias n1: n1
    property alias n2: n2
    property alias n3: n3
    readonly property var controls: [n0, n1, n2, n3]

    title: qsTr("Air")
    buttonName: "positioning.air.mute"
    buttonText: qsTr("Mute")

    Row {
        spacing: 3
        AirCtrl { id: n0; scope: "positioning.air0" }
        AirCtrl { id: n1; scope: "positioning.air1" }
        AirCtrl { id: n2; scope: "positioning.air2" }
        AirCtrl { id: n3; scope: "positioning.air3" }
    }
}
