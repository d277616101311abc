import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: form
    property alias info: infoLabel.text
    property alias failure: failure
    property alias axes: axes
    property alias ax0: axes.ax0
    property alias ax1: axes.ax1
    property alias ax2: axes.ax2
    property alias ax3: axes.ax3
    property alias ax8: axes.ax8
    property alias ax9: axes.ax9

    implicitWidth: 800
    implicitHeight: 640

    header: ToolBar {
        Label {
            anchors.verticalCenter: parent.verticalCenter
            x: 10
            text: qsTr("Safe Probing")
        }
    }

    Pane {
        anchors.fill: parent
        ProbeAxes {
            id: axes
            scope: "probe"
            y: 100
            anchors.horizontalCenter: parent.horizontalCenter
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 30
            Label {
                id: infoLabel
                objectName: "probe.info"
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: 30
                text: qsTr("Probing ...")
            }
            ProbeFailure {
                id: failure
                scope: "probe"
                visible: false
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
