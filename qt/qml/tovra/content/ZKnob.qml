import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The nozzles' height knob: the step choice and one Up/Down column per nozzle.
KnobBox {
    id: root
    property alias btnZero: root.button
    property alias z0: z0
    property alias z1: z1
    property alias z2: z2
    property alias z3: z3
    readonly property var moves: [z0, z1, z2, z3]
    readonly property var theChecked: steps.checkedButton

    title: qsTr("Z")
    buttonName: "positioning.z.zero"

    ColumnLayout {
        anchors.fill: parent
        spacing: 5
        ButtonGroup {
            id: steps
            exclusive: true
        }
        GridLayout {
            columns: 2
            rows: 2
            flow: GridLayout.TopToBottom
            columnSpacing: 5
            rowSpacing: 0
            Repeater {
                model: [["step002", "x 0.02 mm", 0.02], ["step01", "x 0.1 mm", 0.1], ["step1", "x 1.0 mm", 1],
                    ["step5", "x 5 mm", 5]]
                delegate: RadioButton {
                    required property var modelData
                    readonly property real dist: modelData[2]
                    objectName: "positioning.z." + modelData[0]
                    text: modelData[1]
                    checked: dist === 1
                    ButtonGroup.group: steps
                }
            }
        }
        Row {
            spacing: 3
            ZMove { id: z0; scope: "positioning.z0" }
            ZMove { id: z1; scope: "positioning.z1" }
            ZMove { id: z2; scope: "positioning.z2" }
            ZMove { id: z3; scope: "positioning.z3" }
        }
    }
}
