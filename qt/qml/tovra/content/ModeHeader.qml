import QtQuick

// The brown title bar of the self-check and self-test windows.
Rectangle {
    property alias text: label.text
    implicitHeight: 36
    radius: 5
    color: "brown"
    Text {
        id: label
        anchors.centerIn: parent
        color: "white"
        font.family: "Consolas"
        font.pixelSize: 20
    }
}
