import QtQuick

// The lamp of one digital point: a grey ring with a disc, red when the point is on, cyan
// when off, black when the point is unavailable.
Rectangle {
    id: root
    property bool available: true
    property bool isOn: true
    property int inLen: 18

    radius: width / 2
    color: Qt.hsva(0, 0, 0.6, 1)

    Rectangle {
        anchors.centerIn: parent
        width: root.inLen
        height: root.inLen
        radius: width / 2
        color: !root.available ? "black" : root.isOn ? Qt.hsva(0, 1, 1, 1) : Qt.hsva(0.5, 1, 1, 1)
    }
}
