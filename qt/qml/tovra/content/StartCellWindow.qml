import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// Where picking and placing start on a tray, 1-based row and column.
Window {
    id: root
    objectName: "startCell"
    property var tray: null
    property int pickRow: 1
    property int pickColumn: 1
    property int placeRow: 1
    property int placeColumn: 1
    signal edited(int pickRow, int pickColumn, int placeRow, int placeColumn)
    signal hidden

    readonly property int rows: tray ? Math.max(1, tray.trayRows) : 1
    readonly property int columns: tray ? Math.max(1, tray.trayColumns) : 1

    function report() {
        root.edited(pickRowBox.value, pickColumnBox.value, placeRowBox.value, placeColumnBox.value)
    }

    title: qsTr("Set Tray Pick/Place Start Cell")
    width: 640
    height: 480
    modality: Qt.ApplicationModal
    visible: true
    color: palette.window

    onVisibleChanged: if (!visible) root.hidden()
    Component.onCompleted: {
        if (tray)
            console.info(tray.ioTag, "pickCell", tray.pickCell(), "placeCell", tray.placeCell())
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 20
        RowLayout {
            Label { text: qsTr("Start Pick Cell (Row / Column): ") }
            SpinBox {
                id: pickRowBox
                objectName: "startCell.pickRow"
                editable: true
                from: 1
                to: root.rows
                value: root.pickRow
                onValueModified: {
                    if (link.checked)
                        placeRowBox.value = value
                    root.report()
                }
            }
            SpinBox {
                id: pickColumnBox
                objectName: "startCell.pickColumn"
                editable: true
                from: 1
                to: root.columns
                value: root.pickColumn
                onValueModified: {
                    if (link.checked)
                        placeColumnBox.value = value
                    root.report()
                }
            }
        }
        CheckBox {
            id: link
            objectName: "startCell.link"
            text: qsTr("Link")
            checked: true
        }
        RowLayout {
            Label { text: qsTr("Start Place Cell (Row / Column): ") }
            SpinBox {
                id: placeRowBox
                objectName: "startCell.placeRow"
                editable: true
                from: 1
                to: root.rows
                value: root.placeRow
                onValueModified: {
                    if (link.checked)
                        pickRowBox.value = value
                    root.report()
                }
            }
            SpinBox {
                id: placeColumnBox
                objectName: "startCell.placeColumn"
                editable: true
                from: 1
                to: root.columns
                value: root.placeColumn
                onValueModified: {
                    if (link.checked)
                        pickColumnBox.value = value
                    root.report()
                }
            }
        }
    }

    Button {
        objectName: "startCell.confirm"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        text: qsTr("Confirm")
        onClicked: {
            root.report()
            // The tray takes one start cell: the place cell, set second, is the one it keeps.
            root.tray.setPickCell(Qt.point(pickRowBox.value, pickColumnBox.value))
            root.tray.setPlaceCell(Qt.point(placeRowBox.value, placeColumnBox.value))
            root.visible = false
        }
    }
}
