import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The output reel's four place cells, its tape steps, and the spacing of cells 1 to 3
// from cell 0.
ColumnLayout {
    id: root
    property int activeId
    property var reelOut

    spacing: 5
    RowLayout {
        spacing: 10
        Label {
            text: root.reelOut.ioName
            font.bold: true
        }
        Label { text: qsTr("Steps") }
        ComboBox {
            id: steps
            objectName: "positioning.reelOut.steps"
            editable: true
            model: ["1", "4", "8"]
            validator: IntValidator {
                bottom: 0
                top: 99
            }
        }
        Button {
            objectName: "positioning.reelOut.step"
            text: qsTr("Step")
            onClicked: {
                const n = Number(steps.editText)
                if (steps.editText.trim() === "" || !Number.isInteger(n) || n < 0 || n > 99) {
                    console.warn("no tape step: the count", steps.editText, "is not a number from 0 to 99")
                    return
                }
                root.reelOut.stepOutUi(n)
            }
        }
    }
    RowLayout {
        spacing: 5
        Repeater {
            model: 4
            delegate: PosCellPane {
                required property int index
                Layout.alignment: Qt.AlignTop
                activeId: root.activeId + index
                cell: root.reelOut["cell" + index]
                scope: "positioning.reelOut.cell" + index
            }
        }
    }
    Item { Layout.fillHeight: true }

    Connections {
        target: root.reelOut.cell0
        function onOrdXYChanged() { cellGap.open() }
    }

    Dialog {
        id: cellGap
        objectName: "cellGap"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 480
        height: 120
        modal: true
        dim: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Cell Gap")

        RowLayout {
            anchors.fill: parent
            Label { text: qsTr("Gap") }
            ComboBox {
                id: gap
                objectName: "cellGap.gap"
                editable: true
                model: ["4", "8", "12"]
                validator: IntValidator {
                    bottom: 2
                    top: 24
                }
                Component.onCompleted: contentItem.selectByMouse = true
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cellGap.ok"
                text: qsTr("OK")
                onClicked: cellGap.accept()
            }
            Button {
                objectName: "cellGap.cancel"
                text: qsTr("Cancel")
                onClicked: cellGap.reject()
            }
        }

        onAccepted: {
            const g = Number(gap.editText)
            if (gap.editText.trim() === "" || !Number.isInteger(g) || g < 2 || g > 24) {
                console.warn("no cell gap: the gap", gap.editText, "is not a number from 2 to 24")
                return
            }
            const o = root.reelOut.cell0.ordXY
            for (let k = 1; k < 4; ++k)
                root.reelOut["cell" + k].saveOrdXYWithValueUi(Qt.point(o.x, o.y - k * g))
        }
    }
}
