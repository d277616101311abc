import QtQuick
import QtQuick.Controls

// A teaching pane's frame: green while its teaching id is the current one.
GroupBox {
    property bool selected: false
    background: Rectangle {
        y: parent.topPadding - parent.bottomPadding
        width: parent.width
        height: parent.height - parent.topPadding + parent.bottomPadding
        color: "transparent"
        radius: 2
        border.width: 2
        border.color: parent.selected ? "green" : "grey"
    }
}
