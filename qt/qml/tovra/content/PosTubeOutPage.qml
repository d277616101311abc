import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The cells of the output tube feeder, as many as it has.
GroupBox {
    id: root
    property int activeId
    property var tubeOut

    title: tubeOut.ioName
    GridLayout {
        columns: 4
        columnSpacing: 5
        rowSpacing: 5
        Repeater {
            model: 8
            delegate: PosCellPane {
                required property int index
                Layout.alignment: Qt.AlignTop
                visible: root.tubeOut.cellNo > index
                activeId: root.activeId + index
                cell: root.tubeOut["cell" + index]
                scope: "positioning.tubeOut.cell" + index
            }
        }
    }
}
