import QtQuick
import QtQuick.Controls

// One nozzle's rotation column of the U knob: its angle and the two turn buttons.
Column {
    property alias posU: posU.text
    property alias btnCW: btnCW
    property alias btnCCW: btnCCW
    property string scope

    spacing: 3
    Label {
        id: posU
        objectName: scope + ".posU"
        width: 48
        horizontalAlignment: Text.AlignHCenter
        text: "90"
    }
    Button {
        id: btnCW
        objectName: scope + ".cw"
        width: 48
        height: 40
        text: qsTr("CW")
    }
    Button {
        id: btnCCW
        objectName: scope + ".ccw"
        width: 48
        height: 40
        text: qsTr("CCW")
    }
}
