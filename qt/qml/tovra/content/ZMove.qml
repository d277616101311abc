import QtQuick
import QtQuick.Controls

// One nozzle's height column of the Z knob: its position and the two jog buttons.
Column {
    property alias posZ: posZ.text
    property alias btnUp: btnUp
    property alias btnDown: btnDown
    property string scope

    spacing: 3
    Label {
        id: posZ
        objectName: scope + ".posZ"
        width: 48
        horizontalAlignment: Text.AlignHCenter
        text: "0"
    }
    Button {
        id: btnUp
        objectName: scope + ".up"
        width: 48
        height: 40
        text: qsTr("Up")
    }
    Button {
        id: btnDown
        objectName: scope + ".down"
        width: 48
        height: 40
        text: qsTr("Down")
    }
}
