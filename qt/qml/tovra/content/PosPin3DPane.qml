import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The 3D pin-inspection station: its taught place and height, a part carried there from
// the default socket, and one check.
TeachBox {
    id: root
    property int activeId
    property int currentActiveId
    property string long_name
    property string short_name
    property point ord_xy
    property real ord_z
    property string lblPin3D: "Ack"
    property color lblColor: "gray"
    property alias btnCameraTo: btnCameraTo
    property alias btnSaveOrdXY: btnSaveOrdXY
    property alias btnNozzleTo: btnNozzleTo
    property alias btnPick: btnPick
    property alias btnPlace: btnPlace
    property alias btnPin3D: btnPin3D
    // A check of ours is out; the station's answer ends it.
    property bool checking: false

    title: long_name
    selected: currentActiveId === activeId

    DefaultPart { id: part }

    Connections {
        target: UiPin3D
        function onAckChanged() {
            if (UiPin3D.ack !== "#BUSY")
                root.checking = false
        }
    }

    ColumnLayout {
        spacing: 5
        RowLayout {
            Label { text: "X"; Layout.preferredWidth: 18 }
            Label {
                objectName: "positioning.pin3d.x"
                Layout.preferredWidth: 50
                text: root.ord_xy.x.toFixed(1)
            }
            Label { text: "Y"; Layout.preferredWidth: 18 }
            Label {
                objectName: "positioning.pin3d.y"
                Layout.preferredWidth: 50
                text: root.ord_xy.y.toFixed(1)
            }
            Label { text: "Z"; Layout.preferredWidth: 18 }
            Label {
                objectName: "positioning.pin3d.z"
                Layout.preferredWidth: 36
                text: root.ord_z.toFixed(1)
            }
        }
        RowLayout {
            Button {
                id: btnCameraTo
                objectName: "positioning.pin3d.mCamera"
                text: qsTr("M. Camera")
                onClicked: {
                    UiImageVision.snrUi(Snrr.SNR_PIN3D)
                    UiHead.cameraToUi(root.ord_xy)
                    UiActiveObject.activeId = root.activeId
                }
            }
            Button {
                id: btnSaveOrdXY
                objectName: "positioning.pin3d.save"
                text: qsTr("Save")
                onClicked: {
                    UiPin3D.cell0.saveOrdXYUi()
                    UiPin3D.cell0.saveOrdZUi()
                }
            }
        }
        RowLayout {
            Button {
                id: btnNozzleTo
                objectName: "positioning.pin3d.nozzleTo"
                text: qsTr("Nozzle To")
                onClicked: UiHead.nozzleToUi(root.ord_xy, part.nozzle())
            }
            Button {
                id: btnPick
                objectName: "positioning.pin3d.pick"
                text: qsTr("Pick")
                // Two tasks; the head's motion lock runs them in this order.
                onClicked: {
                    const nozzle = part.nozzle()
                    UiHead.pickFromSocketUi(part.socket(), nozzle)
                    UiHead.nozzleToUi(root.ord_xy, nozzle)
                    UiActiveObject.activeId = root.activeId
                }
            }
            Button {
                id: btnPlace
                objectName: "positioning.pin3d.place"
                text: qsTr("Place")
                onClicked: {
                    const nozzle = part.nozzle()
                    UiHead.placeToSocketUi(part.socket(), nozzle)
                    UiHead.nozzleToUi(root.ord_xy, nozzle)
                }
            }
        }
        RowLayout {
            Button {
                id: btnPin3D
                objectName: "positioning.pin3d.check"
                text: qsTr("Check")
                enabled: !root.checking
                onClicked: {
                    root.checking = true
                    UiPin3D.do3dUi()
                    // Without the station's thread or service the answer is already in.
                    if (UiPin3D.ack === "#NOTHREAD" || UiPin3D.ack === "#DEAD")
                        root.checking = false
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitWidth: 100
                implicitHeight: 40
                color: root.lblColor
                Label {
                    objectName: "positioning.pin3d.ack"
                    anchors.centerIn: parent
                    text: root.lblPin3D
                }
            }
        }
    }
}
