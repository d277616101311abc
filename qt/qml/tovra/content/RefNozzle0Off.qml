import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The camera's offset from nozzle 0, taught through one nozzle: the nozzle at the
// reference point first, then the camera over the ring there.
TeachBox {
    id: root
    required property int activeIdDiff
    required property int activeIdDiffOnRing
    required property var nozzle
    property string scope
    readonly property int current: UiActiveObject.activeId

    title: nozzle.nozzleName
    selected: current === activeIdDiff || current === activeIdDiffOnRing

    // One row per step: the nozzle at the reference point and its save, then the camera
    // over the ring and its two saves (two rows, so that the tab's panes fit the page).
    GridLayout {
        columns: 3
        rowSpacing: 3
        columnSpacing: 3
        Button {
            objectName: root.scope + ".toRef"
            Layout.fillWidth: true
            text: qsTr("Nozzle To Ref. Point")
            onClicked: {
                UiActiveObject.activeId = root.activeIdDiff
                UiImageVision.snrUi(Snrr.SNR_REFPOINT)
                UiHead.nozzleToUi(UiHead.ordRef, root.nozzle.nozzleId)
            }
        }
        Button {
            objectName: root.scope + ".save"
            Layout.fillWidth: true
            enabled: root.current === root.activeIdDiff
            text: qsTr("Save")
            onClicked: UiHead.saveNozzle0OffUi(root.nozzle.nozzleId)
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: root.scope + ".camToRing"
            Layout.fillWidth: true
            enabled: root.current === root.activeIdDiff || root.current === root.activeIdDiffOnRing
            text: qsTr("Camera To Ring")
            onClicked: {
                UiActiveObject.activeId = root.activeIdDiffOnRing
                UiImageVision.snrUi(Snrr.SNR_RING)
                UiHead.cameraToUi(UiHead.ordRef)
            }
        }
        Button {
            objectName: root.scope + ".saveRing"
            Layout.fillWidth: true
            enabled: root.current === root.activeIdDiffOnRing
            text: qsTr("Save")
            onClicked: {
                UiHead.saveNozzle0OffOnRingUi(root.nozzle.nozzleId)
                UiActiveObject.activeId = 0
            }
        }
        Button {
            objectName: root.scope + ".autoSave"
            Layout.fillWidth: true
            enabled: root.current === root.activeIdDiffOnRing
            text: qsTr("Auto. Save")
            onClicked: {
                UiHead.saveNozzle0OffOnRingWithCvUi(root.nozzle.nozzleId)
                UiActiveObject.activeId = 0
            }
        }
    }
}
