import QtQuick
import QtQuick.Layouts
import tovra

// The head's own geometry: the reference point, each nozzle's X over the lower camera and
// the camera's offset from nozzle 0.
ColumnLayout {
    id: root
    readonly property var nozzles: [UiNozzle0, UiNozzle1, UiNozzle2, UiNozzle3]

    spacing: 3
    RowLayout {
        spacing: 3
        Layout.alignment: Qt.AlignTop
        RefPoint { Layout.alignment: Qt.AlignTop }
        Repeater {
            model: 4
            delegate: RefNozzle {
                required property int index
                Layout.alignment: Qt.AlignTop
                activeId: 101 + index
                nozzle: root.nozzles[index]
                scope: "positioning.refNozzle" + index
            }
        }
    }
    RowLayout {
        spacing: 3
        Layout.alignment: Qt.AlignTop
        Repeater {
            model: 4
            delegate: RefNozzle0Off {
                required property int index
                Layout.alignment: Qt.AlignTop
                activeIdDiff: 105 + 2 * index
                activeIdDiffOnRing: 106 + 2 * index
                nozzle: root.nozzles[index]
                scope: "positioning.nozzle0Off" + index
            }
        }
    }
    Item { Layout.fillHeight: true }
}
