import QtQuick
import QtQuick.Controls
import tovra

// The loaded project's configuration report as the programmer units gave it: read-only,
// but selectable and copyable.
GroupBox {
    id: root
    // Prefix of the objectNames: the page or window that places it.
    property string scope: "projectInfo"

    title: qsTr("Configuration")

    ScrollView {
        implicitWidth: 300
        implicitHeight: 300
        clip: true
        Pane {
            implicitWidth: 480
            implicitHeight: 480
            padding: 0
            TextArea {
                id: report
                objectName: root.scope + ".confRep"
                anchors.fill: parent
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                text: UiProject.confRep
                background: Rectangle {
                    color: "#e5cbc9"
                    border.color: "#21be2b22"
                    radius: 5
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: (eventPoint) => menu.popup()
                }
                TapHandler {
                    acceptedButtons: Qt.LeftButton
                    onLongPressed: menu.popup()
                }
                Menu {
                    id: menu
                    objectName: root.scope + ".menu"
                    MenuItem {
                        objectName: root.scope + ".copy"
                        text: qsTr("Copy")
                        onTriggered: report.copy()
                    }
                }
            }
        }
    }
}
