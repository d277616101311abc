import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The cells of the input tube feeder, as many as it has.
GroupBox {
    id: root
    property int activeId
    property var tubeIn

    title: tubeIn.ioName
    GridLayout {
        columns: 4
        columnSpacing: 5
        rowSpacing: 5
        Repeater {
            model: 8
            delegate: PosCellPane {
                required property int index
                Layout.alignment: Qt.AlignTop
                visible: root.tubeIn.cellNo > index
                activeId: root.activeId + index
                cell: root.tubeIn["cell" + index]
                scope: "positioning.tubeIn.cell" + index
            }
        }
    }
}
