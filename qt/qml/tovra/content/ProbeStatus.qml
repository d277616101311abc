import QtQuick
import QtQuick.Controls

// One axis of a homing: dark until the axis is homed, cyan once it is, red on its error
// (an error wins over homed).
Rectangle {
    id: root
    property alias text: label.text
    property bool probed: false
    property bool error: false

    width: 30
    height: 30
    radius: 4
    color: error ? Qt.hsva(0.0, 1.0, 1.0, 1.0)
                 : probed ? Qt.hsva(0.5, 1.0, 1.0, 1.0) : Qt.hsva(0.5, 1.0, 0.2, 1.0)

    Label {
        id: label
        anchors.centerIn: parent
        color: root.probed && !root.error ? "black" : "white"
    }
}
