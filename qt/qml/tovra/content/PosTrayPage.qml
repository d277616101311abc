import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// A tray's three taught corners, the copy from the other tray and the exchange.
ColumnLayout {
    id: root
    property int activeId: 0
    property var tray
    readonly property bool isTrayA: tray.ioId === Io.IOIDTRAYA
    readonly property bool isNg: tray.ioId === Io.IOIDTRAYNG
    readonly property string scope: "positioning." + (isTrayA ? "trayA" : isNg ? "trayNg" : "trayM")

    spacing: 5
    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: root.tray.ioName
            font.bold: true
        }
        Button {
            objectName: root.scope + ".copy"
            visible: !root.isNg
            text: root.isTrayA ? qsTr("Copy from Tray.M") : qsTr("Copy from Tray.A")
            onClicked: root.tray.copyFromOtherUi(root.isTrayA ? UiTrayM : UiTrayA)
        }
        Button {
            objectName: root.scope + ".exchange"
            visible: !root.isNg
            text: qsTr("Exchange")
            onClicked: root.tray.exchangeUi()
        }
        Rectangle {
            objectName: root.scope + ".exchanging"
            visible: root.tray.isExchanging
            width: 8
            height: 16
            radius: 4
            color: "red"
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            objectName: root.scope + ".presence"
            visible: !root.isNg
            width: 8
            height: 16
            radius: 4
            color: !UiOption.isAutoTray ? "gray" : root.tray.isOnline ? "green" : "red"
        }
    }
    RowLayout {
        spacing: 5
        PosCellPane {
            Layout.alignment: Qt.AlignTop
            activeId: root.activeId
            cell: root.tray.cellUL
            scope: root.scope + ".cellUL"
        }
        PosCellPane {
            Layout.alignment: Qt.AlignTop
            activeId: root.activeId + 1
            cell: root.tray.cellUR
            scope: root.scope + ".cellUR"
        }
        PosCellPane {
            Layout.alignment: Qt.AlignTop
            activeId: root.activeId + 2
            cell: root.tray.cellLR
            scope: root.scope + ".cellLR"
        }
    }
    Item { Layout.fillHeight: true }
}
