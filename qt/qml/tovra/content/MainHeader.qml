import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The most used actions, the loaded project, and the tower light, buzzer, lock and door,
// which are switches as well as indicators.
ToolBar {
    id: root
    required property var actions

    component Lamp: Rectangle {
        id: lamp
        property bool on: false
        property color onColor: "transparent"
        property string image: ""
        property bool clickable: true
        signal toggled

        Layout.preferredWidth: 20
        Layout.fillHeight: true
        border.width: 2
        radius: 4
        color: on && image === "" ? onColor : "transparent"
        Image {
            anchors.fill: parent
            anchors.margins: 2
            visible: lamp.on && lamp.image !== ""
            source: lamp.image
            fillMode: Image.PreserveAspectFit
        }
        MouseArea {
            anchors.fill: parent
            enabled: lamp.clickable
            onClicked: lamp.toggled()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 6
        Repeater {
            model: [root.actions.actionOptions, root.actions.actionPositioning, root.actions.actionAutoProg,
                    root.actions.actionConnect, root.actions.actionHome, root.actions.actionMaintenance]
            ToolButton {
                required property var modelData
                objectName: "header." + modelData.objectName
                action: modelData
                display: AbstractButton.TextUnderIcon
            }
        }
        Item { Layout.preferredWidth: 10 }
        ToolButton {
            objectName: "header.actionJob"
            action: root.actions.actionJob
            display: AbstractButton.TextUnderIcon
        }
        Item { Layout.preferredWidth: 10 }
        ToolButton {
            objectName: "header.actionStop"
            action: root.actions.actionStop
            display: AbstractButton.TextUnderIcon
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "header.label"
            Layout.preferredWidth: 120
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            text: UiProject.label
        }
        Label {
            objectName: "header.size"
            Layout.preferredWidth: 20
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            text: UiProject.size
        }
        Lamp {
            objectName: "header.red"
            on: UiAlarm.red
            onColor: "red"
            onToggled: UiAlarm.red = !UiAlarm.red
        }
        Lamp {
            objectName: "header.yellow"
            on: UiAlarm.yellow
            onColor: "yellow"
            onToggled: UiAlarm.yellow = !UiAlarm.yellow
        }
        Lamp {
            objectName: "header.green"
            on: UiAlarm.green
            onColor: "green"
            onToggled: UiAlarm.green = !UiAlarm.green
        }
        Lamp {
            objectName: "header.buzzer"
            on: UiAlarm.buzz
            image: "qrc:/assets/volume.png"
            onToggled: UiAlarm.buzz = !UiAlarm.buzz
        }
        Lamp {
            objectName: "header.lock"
            on: UiAlarm.lock
            image: "qrc:/assets/lock.png"
            onToggled: UiAlarm.lock = !UiAlarm.lock
        }
        Lamp {
            objectName: "header.door"
            on: UiDoor.isOn
            image: "qrc:/assets/door.png"
            clickable: false
        }
    }
}
