import QtQuick
import QtQuick.Controls

// One nozzle's vacuum column: the sensor bar and the three valve buttons.
Column {
    property bool on: true
    property alias btnVacm: btnVacm
    property alias btnBreak: btnBreak
    property alias btnShut: btnShut
    property string scope

    spacing: 3
    Rectangle {
        objectName: scope + ".bar"
        width: 48
        height: 7
        radius: 3
        color: parent.on ? Qt.hsva(0.3, 0.5, 1.0, 1.0) : Qt.hsva(0, 0, 0.5, 1.0)
        border.color: parent.on ? Qt.hsva(0.3, 1.0, 1.0, 1.0) : "black"
    }
    Button {
        id: btnVacm
        objectName: scope + ".vacm"
        width: 48
        height: 40
        text: qsTr("Vacm")
    }
    Button {
        id: btnBreak
        objectName: scope + ".break"
        width: 48
        height: 40
        text: qsTr("Break")
    }
    Button {
        id: btnShut
        objectName: scope + ".shut"
        width: 48
        height: 40
        text: qsTr("Shut")
    }
}
