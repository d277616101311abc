import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One nozzle: name, Z and U position, use switch, colour and the part it holds.
GroupBox {
    id: root
    // Prefix of the objectNames ("<page>.nozzle<n>").
    property string scope: "nozzle"
    property Nozzle nozzle: null

    padding: 4

    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        spacing: 4
        Label {
            objectName: root.scope + ".name"
            text: root.nozzle ? root.nozzle.nozzleName : ""
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: root.scope + ".posZ"
            Layout.minimumWidth: 12
            horizontalAlignment: Text.AlignRight
            text: root.nozzle ? root.nozzle.posZ.toFixed(1) : ""
        }
        Label {
            objectName: root.scope + ".posU"
            Layout.minimumWidth: 12
            horizontalAlignment: Text.AlignRight
            text: root.nozzle ? root.nozzle.posU.toFixed(0) : ""
        }
    }

    ColumnLayout {
        spacing: 2
        RowLayout {
            spacing: 4
            CheckBox {
                objectName: root.scope + ".isUsed"
                padding: 2
                checked: root.nozzle ? root.nozzle.isUsed : false
                onToggled: if (root.nozzle) root.nozzle.isUsed = checked
            }
            Rectangle {
                objectName: root.scope + ".color"
                implicitWidth: 16
                implicitHeight: 16
                color: root.nozzle ? root.nozzle.cellColor : "gray"
                border.width: 2
                border.color: root.nozzle && root.nozzle.isUsed ? "green" : "gray"
            }
        }
        Label {
            objectName: root.scope + ".pid"
            text: root.nozzle ? root.nozzle.payloadId % 1000 : ""
        }
    }
}
