import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Popup {
    id: root
    required property string model
    required property string dateTime
    required property string version
    required property string build
    required property string product
    required property string company
    required property string opencv

    contentItem: Page {
        header: ToolBar {
            Label {
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                text: qsTr("About")
            }
        }
        footer: ToolBar {
            RowLayout {
                anchors.fill: parent
                Item { Layout.fillWidth: true }
                ToolButton {
                    objectName: "about.turnOff"
                    text: qsTr("Turn Off")
                    onClicked: root.close()
                }
            }
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 9
            Label {
                text: root.model
                font.bold: true
                font.pixelSize: 24
            }
            Label { text: qsTr("Built at <b>") + root.dateTime + "</b>" }
            Label { text: qsTr("Version: <b>") + root.version + "</b>" }
            Label {
                objectName: "about.build"
                text: qsTr("Build: <b>%1</b>").arg(root.build)
            }
            Label {
                text: "<b>" + root.product + "</b>"
                textFormat: Text.RichText
            }
            Label {
                text: root.company
                font.bold: true
            }
            Label { text: "OpenCV: <b>" + root.opencv + "</b>" }
        }
    }
}
