import QtQuick
import QtQuick.Controls
import tovra

// The conversion run's target and count, and its Start, Stop and Reset, which the run
// framework guards itself.
Row {
    id: root
    property string scope: "autoConv"

    spacing: 5

    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Target")
    }
    CountField {
        objectName: root.scope + ".target"
        anchors.verticalCenter: parent.verticalCenter
        target: UiConv
        key: "quantity"
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Current")
    }
    CountField {
        objectName: root.scope + ".current"
        anchors.verticalCenter: parent.verticalCenter
        target: UiConv
        key: "count"
    }
    Item { width: 5; height: 1 }
    Rectangle {
        width: 3
        height: root.height
        color: "brown"
    }
    Item { width: 5; height: 1 }
    Button {
        objectName: root.scope + ".btnStart"
        anchors.verticalCenter: parent.verticalCenter
        height: 35
        text: qsTr("Start")
        onClicked: UiActiveObject.startAutoConvUi()
    }
    Button {
        objectName: root.scope + ".btnStop"
        anchors.verticalCenter: parent.verticalCenter
        height: 35
        text: qsTr("Stop")
        onClicked: UiActiveObject.stopUi()
    }
    Button {
        objectName: root.scope + ".btnReset"
        anchors.verticalCenter: parent.verticalCenter
        height: 35
        text: qsTr("Reset")
        onClicked: UiInitializer.ioResetUi()
    }
}
