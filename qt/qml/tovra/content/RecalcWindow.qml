import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import tovra

// Offered when the origin socket was taught anew: every unit places its sockets again
// from it.
Window {
    id: root
    objectName: "recalc"
    width: 640
    height: 240
    title: qsTr("Re-calculate all sockets ?")
    modality: Qt.WindowModal
    color: Qt.lighter("grey", 1.5)

    readonly property var devices: [UiDevice0, UiDevice1, UiDevice2, UiDevice3, UiDevice4, UiDevice5, UiDevice6,
        UiDevice7]

    Label {
        anchors.centerIn: parent
        font.pixelSize: 24
        text: qsTr("Do you want to recalculate all sockets?")
    }
    RowLayout {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        spacing: 20
        Button {
            objectName: "recalc.confirm"
            text: qsTr("Confirm")
            onClicked: {
                const origin = UiDevice0.socket0.ordXY
                for (const device of root.devices)
                    device.calc(origin)
                root.visible = false
            }
        }
        Button {
            objectName: "recalc.cancel"
            text: qsTr("Cancel")
            onClicked: root.visible = false
        }
    }
}
