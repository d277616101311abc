import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The jog panel: the room left to the X and Y limits above the four knobs.
ColumnLayout {
    property alias ord_x: ordX.text
    property alias ord_y: ordY.text
    property alias xyknob: xyknob
    property alias zknob: zknob
    property alias uknob: uknob
    property alias airknob: airknob

    spacing: 3
    RowLayout {
        Layout.fillWidth: true
        Label {
            id: ordX
            objectName: "positioning.ordX"
            text: "x - -x"
        }
        Item { Layout.fillWidth: true }
        Label {
            id: ordY
            objectName: "positioning.ordY"
            text: "y - -y"
        }
    }
    XYKnob { id: xyknob; Layout.fillWidth: true }
    ZKnob { id: zknob; Layout.fillWidth: true }
    UKnob { id: uknob; Layout.fillWidth: true }
    AirKnob { id: airknob; Layout.fillWidth: true }
}
