import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The sockets of the eight programmer units, one unit at a time.
ColumnLayout {
    id: root
    readonly property var devices: [UiDevice0, UiDevice1, UiDevice2, UiDevice3, UiDevice4, UiDevice5, UiDevice6,
        UiDevice7]

    spacing: 5
    RowLayout {
        Layout.fillWidth: true
        Label {
            text: qsTr("Devices")
            font.bold: true
        }
        Label {
            objectName: "positioning.devices.emptiness"
            text: UiImageVision.emptiness
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "positioning.devices.autoSave"
            text: qsTr("Auto. Save")
            onClicked: UiActiveObject.saveOrdXYWithCvUi()
        }
    }
    TabBar {
        id: bar
        objectName: "positioning.devices.tabs"
        spacing: 10
        Repeater {
            model: 8
            delegate: TabButton {
                required property int index
                objectName: "positioning.devices.d" + (index + 1)
                width: 80
                text: "D" + (index + 1)
            }
        }
    }
    Loader {
        id: page
        Layout.fillWidth: true
        Layout.fillHeight: true
        function show(index) {
            setSource("PosDevicePage.qml", { device: root.devices[index], activeId: 200 + 10 * index, index: index })
        }
        Component.onCompleted: show(bar.currentIndex)
    }
    Connections {
        target: bar
        function onCurrentIndexChanged() { page.show(bar.currentIndex) }
    }
}
