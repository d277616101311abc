import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// An input reel's pick cell and its feeder step.
ColumnLayout {
    id: root
    property int activeId
    property var reelIn
    readonly property string scope: "positioning." + (reelIn === UiReelIn2 ? "reelIn2" : "reelIn1")

    spacing: 5
    RowLayout {
        spacing: 10
        Label {
            text: root.reelIn.ioName
            font.bold: true
        }
        Button {
            objectName: root.scope + ".step"
            text: qsTr("Step")
            onClicked: root.reelIn.stepUi()
        }
    }
    PosCellPane {
        activeId: root.activeId
        cell: root.reelIn.cell0
        scope: root.scope + ".cell0"
    }
    Item { Layout.fillHeight: true }
}
