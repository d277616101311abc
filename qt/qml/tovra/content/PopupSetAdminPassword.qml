import QtQuick
import QtQuick.Controls

// Where the administrator sets the password; the accounts' own popup takes its place.
Popup {
    id: root
    width: 800
    height: 640
    modal: true
    Label {
        anchors.centerIn: parent
        font.pixelSize: 32
        text: qsTr("Set Admin Password")
    }
}
