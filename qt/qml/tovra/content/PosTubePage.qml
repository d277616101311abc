import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The cells of a tube feeder, input or output, as many as it has.
GroupBox {
    id: root
    property int activeId
    property var tube
    // "tubeIn" or "tubeOut": names the cells' controls.
    property string name

    title: tube.ioName
    GridLayout {
        columns: 4
        columnSpacing: 5
        rowSpacing: 5
        Repeater {
            model: 8
            delegate: PosCellPane {
                required property int index
                Layout.alignment: Qt.AlignTop
                visible: root.tube.cellNo > index
                activeId: root.activeId + index
                cell: root.tube["cell" + index]
                scope: "positioning." + root.name + ".cell" + index
            }
        }
    }
}
