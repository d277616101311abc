import QtQuick
import QtQuick.Controls
import tovra

// Both passes of the head over the lower camera, and what each nozzle's last frame gave.
Item {
    id: root
    implicitWidth: 1600
    implicitHeight: 900

    // The passes move the gantry: never in the middle of a run.
    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800
    readonly property var nozzles: [UiNozzle0, UiNozzle1, UiNozzle2, UiNozzle3]

    component Figure: Row {
        property string caption
        property var value
        spacing: 10
        Label {
            width: 100
            text: parent.caption
        }
        Label {
            text: String(parent.value)
        }
    }

    Row {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 10
        spacing: 10
        Button {
            objectName: "onTheFly.toLeft"
            width: 72
            height: 36
            text: "<<<<"
            enabled: root.idle
            onClicked: UiHead.toLeftUi()
        }
        Button {
            objectName: "onTheFly.toRight"
            width: 72
            height: 36
            text: ">>>>"
            enabled: root.idle
            onClicked: UiHead.toRightUi()
        }
    }

    Row {
        id: columns
        y: 100
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20
        Repeater {
            model: 4
            Column {
                id: column
                required property int index
                spacing: 4
                ImageView {
                    objectName: "onTheFly.view" + column.index
                    id: view
                    width: 256
                    height: 256
                    triggerIndex: column.index
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.nozzles[column.index].offX
                }
                Figure { caption: qsTr("Offset X"); value: view.diffX }
                Figure { caption: qsTr("Offset Y"); value: view.diffY }
                Figure { caption: qsTr("Offset angle"); value: view.diffA }
                Figure { caption: qsTr("Result"); value: view.diffR ? qsTr("Found") : qsTr("Not found") }
            }
        }
    }

    Button {
        objectName: "onTheFly.left"
        padding: 2
        anchors.right: columns.left
        anchors.rightMargin: 10
        anchors.verticalCenter: columns.verticalCenter
        width: 36
        height: 36
        text: qsTr("Left")
        enabled: root.idle
        onClicked: UiHead.toLeftUi()
    }
    Button {
        objectName: "onTheFly.right"
        padding: 2
        anchors.left: columns.right
        anchors.leftMargin: 10
        anchors.verticalCenter: columns.verticalCenter
        width: 36
        height: 36
        text: qsTr("Right")
        enabled: root.idle
        onClicked: UiHead.toRightUi()
    }
}
