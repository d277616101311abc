import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One nozzle's X over the lower camera, and its distance from nozzle 0.
TeachBox {
    id: root
    required property int activeId
    required property var nozzle
    property string scope
    readonly property bool current: UiActiveObject.activeId === activeId

    title: nozzle.nozzleName
    selected: current

    ColumnLayout {
        spacing: 3
        RowLayout {
            Label { text: "x" }
            Label {
                objectName: root.scope + ".x"
                Layout.preferredWidth: 50
                text: root.nozzle.ordX.toFixed(2)
            }
            Label {
                objectName: root.scope + ".dist"
                Layout.preferredWidth: 50
                text: (root.nozzle.ordX - UiNozzle0.ordX).toFixed(2)
            }
        }
        Button {
            objectName: root.scope + ".lowCam"
            Layout.fillWidth: true
            text: qsTr("Nozzle To Low Cam.")
            onClicked: {
                UiActiveObject.activeId = root.activeId
                UiImageVision.snrUi(Snrr.SNR_BARENOZZLE)
                UiHead.xToUi(root.nozzle.ordX)
            }
        }
        // Side by side, so that the tab's two rows of panes fit the page.
        RowLayout {
            spacing: 3
            Button {
                objectName: root.scope + ".save"
                Layout.fillWidth: true
                enabled: root.current
                text: qsTr("Save")
                onClicked: UiHead.saveNozzleOrdXUi(root.nozzle.nozzleId)
            }
            Button {
                objectName: root.scope + ".autoSave"
                Layout.fillWidth: true
                enabled: root.current
                text: qsTr("Auto. Save")
                onClicked: UiHead.saveNozzleOrdXWithCvUi(root.nozzle.nozzleId)
            }
        }
    }
}
