import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The Cpk mark, the target of the camera's repeatability samples.
ColumnLayout {
    id: root
    readonly property int activeId: 600

    GroupBox {
        title: qsTr("Cpk")
        ColumnLayout {
            spacing: 5
            RowLayout {
                Label { text: "X"; Layout.preferredWidth: 18 }
                Label {
                    objectName: "positioning.cpk.x"
                    Layout.preferredWidth: 50
                    text: UiDataCpkModel.ord.x.toFixed(2)
                }
                Label { text: "Y"; Layout.preferredWidth: 18 }
                Label {
                    objectName: "positioning.cpk.y"
                    Layout.preferredWidth: 50
                    text: UiDataCpkModel.ord.y.toFixed(2)
                }
            }
            RowLayout {
                Button {
                    objectName: "positioning.cpk.mCamera"
                    text: qsTr("M. Camera")
                    onClicked: {
                        UiImageVision.snrUi(Snrr.SNR_CPKMARK)
                        UiHead.cameraToUi(UiDataCpkModel.ord)
                        UiActiveObject.activeId = root.activeId
                    }
                }
                Button {
                    objectName: "positioning.cpk.save"
                    text: qsTr("Save")
                    onClicked: UiDataCpkModel.saveOrdXYUi()
                }
                Button {
                    objectName: "positioning.cpk.autoSave"
                    text: qsTr("Auto. Save")
                    onClicked: UiDataCpkModel.saveOrdXYWithCvUi()
                }
            }
        }
    }
    Item { Layout.fillHeight: true }
}
