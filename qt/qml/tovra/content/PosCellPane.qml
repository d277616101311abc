import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One cell of a medium: its taught place and height, the moves there, the saves by hand,
// by camera and by the height probe, and a single pick or place, all with the default
// nozzle.
TeachBox {
    id: root
    required property int activeId
    required property var cell
    property string scope
    readonly property int nozzleId: UiOption.defaultNozzle

    selected: UiActiveObject.activeId === activeId
    bold: true
    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        Label {
            text: root.cell.cellLongName
            font.bold: true
        }
        Label { text: "" }
    }

    ColumnLayout {
        spacing: 5
        RowLayout {
            Label { text: "X"; Layout.preferredWidth: 18 }
            Label {
                objectName: root.scope + ".x"
                Layout.preferredWidth: 50
                text: root.cell.ordXY.x.toFixed(1)
            }
            Label { text: "Y"; Layout.preferredWidth: 18 }
            Label {
                objectName: root.scope + ".y"
                Layout.preferredWidth: 50
                text: root.cell.ordXY.y.toFixed(1)
            }
        }
        RowLayout {
            Button {
                objectName: root.scope + ".mCamera"
                text: qsTr("M. Camera")
                onClicked: {
                    UiImageVision.snrUi(Snrr.SNR_IDENTITY)
                    UiHead.cameraToUi(root.cell.ordXY)
                    UiActiveObject.activeId = root.activeId
                }
            }
            Button {
                objectName: root.scope + ".save"
                text: qsTr("Save")
                onClicked: root.cell.saveOrdXYUi()
            }
            Button {
                objectName: root.scope + ".autoSave"
                text: qsTr("Auto. Save")
                onClicked: root.cell.saveOrdXYWithCvUi()
            }
        }
        RowLayout {
            Label { text: "Z"; Layout.preferredWidth: 18 }
            Label {
                objectName: root.scope + ".z"
                Layout.preferredWidth: 36
                text: root.cell.ordZ.toFixed(1)
            }
            Button {
                objectName: root.scope + ".nozzleTo"
                text: qsTr("Nozzle To")
                onClicked: UiHead.nozzleToUi(root.cell.ordXY, root.nozzleId)
            }
            Button {
                objectName: root.scope + ".saveHeight"
                text: qsTr("Save Height")
                onClicked: UiHead.saveHeightCellUi(root.cell, root.nozzleId)
            }
            Button {
                objectName: root.scope + ".autoHeight"
                text: qsTr("Auto. Height")
                onClicked: root.showProbe()
            }
        }
        RowLayout {
            Button {
                objectName: root.scope + ".pick"
                text: qsTr("Pick")
                onClicked: UiHead.pickFromCellUi(root.cell, root.nozzleId)
            }
            Button {
                objectName: root.scope + ".place"
                text: qsTr("Place")
                onClicked: UiHead.placeToCellUi(root.cell, root.nozzleId)
            }
            Button {
                objectName: root.scope + ".discard"
                text: qsTr("Discard")
            }
        }
    }

    // Made at its first showing, it lives as long as the pane.
    property var probe: null
    function showProbe() {
        if (!probe)
            probe = probeWindow.createObject(root, { transientParent: root.Window.window })
        probe.visible = true
    }
    Component {
        id: probeWindow
        HeightProbeWindow {
            onProbeNow: UiHead.autoHeightCellUi(root.cell, root.nozzleId)
        }
    }
}
