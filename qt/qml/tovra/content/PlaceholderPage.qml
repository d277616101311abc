import QtQuick
import QtQuick.Controls

// A page whose content is still to come: its name, centred.
Pane {
    id: root
    property string title
    Label {
        anchors.centerIn: parent
        font.pixelSize: 32
        text: root.title
    }
}
