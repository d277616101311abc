import QtQuick
import QtQuick.Controls

// The group box every medium's widget is drawn in: framed in the medium's role colour.
GroupBox {
    id: root
    property var io: null
    property int frameWidth: 2

    background: Rectangle {
        y: root.topPadding - root.bottomPadding
        width: parent.width
        height: parent.height - y
        color: "transparent"
        radius: 2
        border.width: root.frameWidth
        border.color: root.io ? root.io.ioColor : "gray"
    }
}
