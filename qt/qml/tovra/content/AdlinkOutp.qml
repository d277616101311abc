import QtQuick

// One digital output: its lamp, whose click area switches the output, and its caption,
// which does not react.
Row {
    id: root
    property bool available: true
    property string io: "========"
    property bool isOn: true
    readonly property int inLen: 18
    readonly property int outLen: 25
    readonly property alias ma: area
    // The objectName of the click area.
    property string areaName: ""

    spacing: 4
    padding: 4

    AdlinkLamp {
        width: root.outLen
        height: root.outLen
        inLen: root.inLen
        available: root.available
        isOn: root.isOn
        MouseArea {
            id: area
            objectName: root.areaName
            // What the lamp shows, readable where the click area is found.
            readonly property string io: root.io
            readonly property bool isOn: root.isOn
            anchors.fill: parent
        }
    }
    AdlinkCaption { text: root.io }
}
