import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One programmer unit's sockets, as many as the project uses (at most four here; the rest
// follow socket 0 by re-calculation).
ColumnLayout {
    id: root
    property int activeId
    property var device
    property int index

    spacing: 5
    RowLayout {
        Layout.fillWidth: true
        Label {
            text: root.device.ioName
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "positioning.d" + root.index + ".autoSave"
            text: qsTr("Auto. Save")
            onClicked: root.device.saveOrdXYWithCvUi()
        }
    }
    RowLayout {
        spacing: 5
        Repeater {
            model: 4
            delegate: PosSocketPage {
                required property int index
                Layout.alignment: Qt.AlignTop
                visible: UiProject.size > index
                activeId: root.activeId + index
                socket: root.device["socket" + index]
                scope: "positioning.d" + root.index + ".s" + index
            }
        }
    }
    Item { Layout.fillHeight: true }
}
