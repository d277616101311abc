import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The reject tray's cells.
MediaFrame {
    id: root
    // Prefix of the objectNames ("<page>.trayNg").
    property string scope: "trayNg"

    objectName: scope
    io: UiTrayNg
    padding: 6

    label: Label {
        x: root.leftPadding
        height: 26
        verticalAlignment: Text.AlignVCenter
        text: UiTrayNg.ioName
    }

    ColumnLayout {
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: root.scope + ".size"
                text: UiTrayNg.trayRows + ", " + UiTrayNg.trayColumns
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: root.scope + ".highlight"
                text: grid.highlight
            }
        }
        TrayImpl {
            id: grid
            scope: root.scope
            trayModel: UiTrayNg
            Layout.preferredWidth: 168
            Layout.preferredHeight: 60
        }
    }
}
