import QtQuick
import QtQuick.Controls

// A teaching pane's frame: green while its teaching id is the current one. The place
// panes draw the selected frame bold.
GroupBox {
    property bool selected: false
    property bool bold: false
    background: Rectangle {
        y: parent.topPadding - parent.bottomPadding
        width: parent.width
        height: parent.height - parent.topPadding + parent.bottomPadding
        color: "transparent"
        radius: parent.selected && parent.bold ? 5 : 2
        border.width: parent.selected && parent.bold ? 5 : 2
        border.color: parent.selected ? "green" : "grey"
    }
}
