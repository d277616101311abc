import QtQuick

// One status bit of an axis: its short name on a box, light green when set, grey when
// clear.
Rectangle {
    id: root
    property bool isOn: true
    property string name: "========"

    implicitWidth: 40
    implicitHeight: 30
    radius: 5
    border.width: 3
    border.color: isOn ? Qt.hsva(0.3, 1, 1, 1) : "black"
    color: isOn ? Qt.hsva(0.3, 0.5, 1, 1) : Qt.hsva(0, 0, 0.5, 1)

    Text {
        anchors.centerIn: parent
        font.pixelSize: 10
        text: root.name
    }
}
