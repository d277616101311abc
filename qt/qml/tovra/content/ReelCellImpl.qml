import QtQuick
import "utils.mjs" as Utils

// One place of a reel in its cell's colour, with its number as the pocket's name gives it
// (counted from 1: the third pocket is "Cell3" on the buttons, the tips and the messages).
Rectangle {
    id: root
    required property var cell

    implicitWidth: 30
    implicitHeight: 30
    radius: 3
    color: cell ? cell.cellColor : "grey"

    Text {
        anchors.centerIn: parent
        color: Utils.invertColor(Qt.rgba(root.color.r, root.color.g, root.color.b, 1).toString())
        text: root.cell ? root.cell.cellIdx + 1 : ""
    }
}
