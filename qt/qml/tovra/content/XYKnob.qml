import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The gantry's jog knob: the position fields with their move, the step choice and the
// direction pad.
KnobBox {
    id: root
    property alias posX: posX.text
    property alias posY: posY.text
    property alias btnZero: root.button
    property alias btnMv: btnMv
    property alias btnFront: btnFront
    property alias btnRear: btnRear
    property alias btnLeft: btnLeft
    property alias btnRight: btnRight
    property alias fieldX: posX
    property alias fieldY: posY
    readonly property var theChecked: steps.checkedButton

    title: qsTr("X/Y")
    buttonName: "positioning.xy.zero"

    ColumnLayout {
        anchors.fill: parent
        spacing: 5

        RowLayout {
            spacing: 5
            TextField {
                id: posX
                objectName: "positioning.xy.posX"
                Layout.preferredWidth: 50
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                placeholderText: "x"
                validator: DoubleValidator {
                    notation: DoubleValidator.StandardNotation
                    locale: "C"
                }
            }
            TextField {
                id: posY
                objectName: "positioning.xy.posY"
                Layout.preferredWidth: 50
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                placeholderText: "y"
                validator: DoubleValidator {
                    notation: DoubleValidator.StandardNotation
                    locale: "C"
                }
            }
            Button {
                id: btnMv
                objectName: "positioning.xy.mv"
                Layout.preferredWidth: 36
                text: qsTr("Mv")
            }
        }

        ButtonGroup {
            id: steps
            exclusive: true
        }
        GridLayout {
            columns: 2
            rows: 3
            flow: GridLayout.TopToBottom
            columnSpacing: 5
            rowSpacing: 0
            Repeater {
                model: [["step002", "x 0.02 mm", 0.02], ["step01", "x 0.1 mm", 0.1], ["step1", "x 1.0 mm", 1],
                    ["step5", "x 5 mm", 5], ["step20", "x 20 mm", 20], ["step100", "x 100 mm", 100]]
                delegate: RadioButton {
                    required property var modelData
                    readonly property real dist: modelData[2]
                    objectName: "positioning.xy." + modelData[0]
                    text: modelData[1]
                    checked: dist === 5
                    ButtonGroup.group: steps
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            Button {
                id: btnRear
                objectName: "positioning.xy.rear"
                width: 54
                height: 36
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Rear")
            }
            Button {
                id: btnFront
                objectName: "positioning.xy.front"
                width: 54
                height: 36
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Front")
            }
            Button {
                id: btnLeft
                objectName: "positioning.xy.left"
                width: 54
                height: 36
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Left")
            }
            Button {
                id: btnRight
                objectName: "positioning.xy.right"
                width: 54
                height: 36
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Right")
            }
        }
    }
}
