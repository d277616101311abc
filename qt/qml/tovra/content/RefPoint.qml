import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The reference point: the target the upper camera is taught on, and the camera's offset
// from nozzle 0 that is taught against it.
TeachBox {
    readonly property int activeId: 100
    readonly property bool current: UiActiveObject.activeId === activeId

    title: qsTr("Ref. Point")
    selected: current

    ColumnLayout {
        spacing: 5
        RowLayout {
            Label { text: "x" }
            Label {
                objectName: "positioning.ref.x"
                Layout.preferredWidth: 50
                text: UiHead.ordRef.x.toFixed(2)
            }
            Label { text: "y" }
            Label {
                objectName: "positioning.ref.y"
                Layout.preferredWidth: 50
                text: UiHead.ordRef.y.toFixed(2)
            }
        }
        RowLayout {
            Label { text: qsTr("off. x") }
            Label {
                objectName: "positioning.ref.offX"
                Layout.preferredWidth: 50
                text: UiHead.nozzle0Off.x.toFixed(2)
            }
            Label { text: qsTr("off. y") }
            Label {
                objectName: "positioning.ref.offY"
                Layout.preferredWidth: 50
                text: UiHead.nozzle0Off.y.toFixed(2)
            }
        }
        // The buttons side by side: the tab's two rows of panes fit the page at
        // 1920x1080 in every language.
        RowLayout {
            spacing: 3
            Button {
                objectName: "positioning.ref.camTo"
                Layout.fillWidth: true
                text: qsTr("Cam. To")
                onClicked: {
                    UiActiveObject.activeId = activeId
                    UiImageVision.snrUi(Snrr.SNR_REFPOINT)
                    UiHead.cameraToUi(UiHead.ordRef)
                }
            }
            Button {
                objectName: "positioning.ref.save"
                Layout.fillWidth: true
                enabled: current
                text: qsTr("Save")
                onClicked: UiHead.saveOrdRefUi()
            }
            Button {
                objectName: "positioning.ref.autoSave"
                Layout.fillWidth: true
                enabled: current
                text: qsTr("Auto. Save")
                onClicked: UiHead.saveOrdRefWithCvUi()
            }
        }
    }
}
