import QtQuick
import QtQuick.Controls
import tovra

// The conversion page: parts moved from input to output without programming, up to a
// target count. It keeps no state.
Pane {
    id: root
    implicitWidth: 1280
    implicitHeight: 1024

    Column {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 6
        spacing: 3
        VisionComp {
            scope: "autoConv"
        }
        MediaRow {
            scope: "autoConv"
        }
    }

    Column {
        id: right
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        spacing: 3
        AutoConvBar {
            scope: "autoConv"
        }
        Rectangle {
            width: right.width
            height: 2
            color: "brown"
        }
        Row {}
    }
}
