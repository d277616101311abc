import QtQuick

// One digital input: its lamp and its caption.
Row {
    id: root
    readonly property bool available: true
    property string io: "========"
    property bool isOn: true
    readonly property int inLen: 18
    readonly property int outLen: 25

    spacing: 4
    padding: 4

    AdlinkLamp {
        width: root.outLen
        height: root.outLen
        inLen: root.inLen
        available: root.available
        isOn: root.isOn
    }
    AdlinkCaption { text: root.io }
}
