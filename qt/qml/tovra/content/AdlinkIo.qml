import QtQuick
import QtQuick.Layouts

// The I/O page: the 24 inputs and 24 outputs of both boards, channel 0 on top. A view
// only: the driver it shows and what a click does are the content's.
RowLayout {
    id: root
    // The driver whose mirrors the lamps show.
    property var adlink: null
    // An output's click area was clicked.
    signal outputClicked(int board, int channel)

    spacing: 20

    component Inputs: Column {
        id: inputs
        property int board: 0
        Repeater {
            model: 24
            AdlinkInp {
                required property int index
                objectName: "adlink.di." + inputs.board + "." + index
                io: root.adlink ? root.adlink.iNames(Qt.point(inputs.board, index)) : "========"
                isOn: root.adlink ? root.adlink["diB" + inputs.board + "CH" + index] : true
            }
        }
    }
    component Outputs: Column {
        id: outputs
        property int board: 0
        Repeater {
            model: 24
            AdlinkOutp {
                id: lamp
                required property int index
                areaName: "adlink.do." + outputs.board + "." + index
                io: root.adlink ? root.adlink.oNames(Qt.point(outputs.board, index)) : "========"
                isOn: root.adlink ? root.adlink["doB" + outputs.board + "CH" + index] : true
                Connections {
                    target: lamp.ma
                    function onClicked() { root.outputClicked(outputs.board, lamp.index) }
                }
            }
        }
    }

    Inputs { board: 0; Layout.alignment: Qt.AlignTop }
    Item { Layout.fillWidth: true }
    Inputs { board: 1; Layout.preferredWidth: 480; Layout.alignment: Qt.AlignTop }
    Item { Layout.preferredWidth: 20 }
    Outputs { board: 0; Layout.preferredWidth: 480; Layout.alignment: Qt.AlignTop }
    Outputs { board: 1; Layout.preferredWidth: 480; Layout.alignment: Qt.AlignTop }
}
