import QtQuick
import QtQuick.Controls
import tovra

// The conversion page: parts moved from input to output without programming, up to a
// target count. It keeps no state.
Pane {
    id: root
    implicitWidth: 1280
    implicitHeight: 1024
    // Right under the tool bar: a window as tall as the screen allows (the motion cards',
    // 900 high) fits between the run buttons and a window manager's panel at 1080.
    topPadding: 0
    // No window the program places covers the run buttons (the main window reads this).
    readonly property var keepClear: [bar]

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
            id: bar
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
