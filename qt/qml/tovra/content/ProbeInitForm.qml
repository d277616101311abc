import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Page {
    id: form
    property alias autoProbe: autoProbeSwitch.checked
    property alias autoProbeSwitch: autoProbeSwitch
    property int coolDown: 4000
    property alias currentIndex: outer.currentIndex
    property alias countIndex: inner.currentIndex
    property alias text: progress.text
    property alias buttonStart: buttonStart
    property alias failure: failure
    property alias ax0: axes.ax0
    property alias ax1: axes.ax1
    property alias ax2: axes.ax2
    property alias ax3: axes.ax3
    property alias ax8: axes.ax8
    property alias ax9: axes.ax9
    property alias axes: axes
    property alias countDown: countDownLabel

    implicitWidth: 800
    implicitHeight: 640

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                objectName: "probeInit.safety"
                Layout.leftMargin: 10
                text: {
                    if (ENV.UNSAFE_PROBE === "TRUE") {
                        console.warn("UNSAFE_PROBE", ENV.UNSAFE_PROBE)
                        return "UNSAFE PROBING"
                    }
                    return qsTr("Safe Probing")
                }
                color: ENV.UNSAFE_PROBE === "TRUE" ? "red" : palette.windowText
                font.bold: ENV.UNSAFE_PROBE === "TRUE"
            }
            Item { Layout.fillWidth: true }
            Switch {
                id: autoProbeSwitch
                objectName: "probeInit.autoProbe"
                text: qsTr("Auto Start Probing")
            }
        }
    }

    ProbeAxes {
        id: axes
        scope: "probeInit"
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
    }

    StackLayout {
        id: outer
        anchors.fill: parent
        anchors.topMargin: 70
        Pane {
            Label {
                anchors.centerIn: parent
                text: progress.text
                font.pixelSize: 30
            }
        }
        Pane {
            StackLayout {
                id: inner
                anchors.fill: parent
                Label {
                    id: countDownLabel
                    objectName: "probeInit.countDown"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 30
                    text: qsTr("Probing Home will be enabled in ") + form.coolDown / 1000 + " s"
                }
                Item {
                    Button {
                        id: buttonStart
                        objectName: "probeInit.buttonStart"
                        anchors.centerIn: parent
                        text: qsTr("Probe")
                        font.pixelSize: 30
                    }
                }
            }
        }
        Pane {
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 30
                Label {
                    id: progress
                    objectName: "probeInit.text"
                    Layout.alignment: Qt.AlignHCenter
                    font.pixelSize: 30
                }
                ProbeFailure {
                    id: failure
                    scope: "probeInit"
                    visible: false
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }
}
