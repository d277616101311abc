import QtQuick
import "utils.mjs" as Utils

// One tube of a feeder: its cell's colour, or grey beyond the tubes in use, and its count.
Rectangle {
    id: root
    property var cell: null
    property string count: "∞"
    property bool used: true

    implicitWidth: 30
    implicitHeight: 30
    radius: 3
    color: !used ? "grey" : (cell ? cell.cellColor : "grey")

    Text {
        objectName: root.objectName + ".count"
        anchors.centerIn: parent
        color: Utils.invertColor(Qt.rgba(root.color.r, root.color.g, root.color.b, 1).toString())
        text: root.count
    }
}
