import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The nozzles' rotation knob: the angle and one CW/CCW column per nozzle.
KnobBox {
    id: root
    property alias btnZero: root.button
    property alias angle: angle
    property alias u0: u0
    property alias u1: u1
    property alias u2: u2
    property alias u3: u3
    readonly property var moves: [u0, u1, u2, u3]

    title: qsTr("U")
    buttonName: "positioning.u.zero"

    ColumnLayout {
        anchors.fill: parent
        spacing: 5
        SpinBox {
            id: angle
            objectName: "positioning.u.angle"
            editable: true
            from: 0
            to: 3600
            stepSize: 90
            value: 90
        }
        Row {
            spacing: 3
            UMove { id: u0; scope: "positioning.u0" }
            UMove { id: u1; scope: "positioning.u1" }
            UMove { id: u2; scope: "positioning.u2" }
            UMove { id: u3; scope: "positioning.u3" }
        }
    }
}
