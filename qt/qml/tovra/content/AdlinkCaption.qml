import QtQuick

// The caption box beside a lamp.
Rectangle {
    property alias text: label.text

    width: 180
    height: 25
    radius: 5
    color: "white"

    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 4
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
