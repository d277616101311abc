import QtQuick
import QtQuick.Controls
import tovra

SecondaryWindow {
    id: root
    objectName: "windowThreads"
    title: qsTr("Threads")

    content: GroupBox {
        ListView {
            objectName: "threads.list"
            implicitWidth: 1024
            implicitHeight: 640
            anchors.fill: parent
            clip: true
            contentWidth: 1000
            model: UiActiveObject
            ScrollBar.vertical: ScrollBar {}
            delegate: Row {
                required property string unique
                required property string threads
                spacing: 6
                Label {
                    width: 1024
                    horizontalAlignment: Text.AlignRight
                    text: "[ " + unique + " ]"
                }
                Label {
                    width: 1024
                    horizontalAlignment: Text.AlignRight
                    text: "[ " + threads + " ]"
                }
            }
        }
    }
}
