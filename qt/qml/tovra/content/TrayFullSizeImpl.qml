import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One of the two full-size trays: its cells, whether it serves next while the two take
// turns, an exchange under way, its presence, and where picking and placing start.
MediaFrame {
    id: root
    // Prefix of the objectNames ("<page>.trayM").
    property string scope: "tray"
    property var trayModel: null

    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800
    readonly property bool alternating: UiOption.ioInput === Io.IOTRAYX && UiOption.ioOutput === Io.IOTRAYX
    // What the start-cell window showed last; 1 before its first showing.
    property int pickRow: 1
    property int pickColumn: 1
    property int placeRow: 1
    property int placeColumn: 1

    objectName: scope
    io: trayModel
    frameWidth: alternating ? (trayModel && trayModel.isCurrent ? 3 : 1) : 2
    padding: 6

    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        spacing: 3
        Label {
            text: root.trayModel ? root.trayModel.ioName : ""
        }
        Rectangle {
            objectName: root.scope + ".exchanging"
            implicitWidth: 8
            implicitHeight: 16
            radius: 4
            color: "red"
            visible: root.trayModel ? root.trayModel.isExchanging : false
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: root.scope + ".current"
            Layout.preferredWidth: 18
            padding: 0
            text: "⊙"
            visible: UiOption.ioInput === Io.IOTRAYX || UiOption.ioOutput === Io.IOTRAYX
            enabled: root.idle
            onClicked: {
                root.trayModel.isCurrent = true
                const other = root.trayModel.ioTag === "TrayA" ? UiTrayM : UiTrayA
                other.isCurrent = false
            }
        }
        Button {
            objectName: root.scope + ".startCell"
            Layout.preferredWidth: 36
            padding: 0
            text: "=>"
            enabled: root.idle
            onClicked: startCell.active = !startCell.active
        }
        Rectangle {
            objectName: root.scope + ".presence"
            implicitWidth: 8
            implicitHeight: 16
            radius: 4
            visible: root.trayModel !== UiTrayNg
            color: !UiOption.isAutoTray ? "gray" : (root.trayModel && root.trayModel.isOnline ? "green" : "red")
        }
    }

    ColumnLayout {
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: root.scope + ".size"
                text: root.trayModel ? root.trayModel.trayRows + ", " + root.trayModel.trayColumns : ""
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
            trayModel: root.trayModel
            Layout.preferredWidth: 168
            Layout.preferredHeight: 400
        }
    }

    // Built at each showing, from the values it had last.
    Loader {
        id: startCell
        active: false
        sourceComponent: StartCellWindow {
            tray: root.trayModel
            pickRow: root.pickRow
            pickColumn: root.pickColumn
            placeRow: root.placeRow
            placeColumn: root.placeColumn
            onEdited: (pr, pc, lr, lc) => {
                root.pickRow = pr
                root.pickColumn = pc
                root.placeRow = lr
                root.placeColumn = lc
            }
            onHidden: startCell.active = false
        }
    }
}
