import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What a homing popup offers once its homing has failed: home again, or leave the popup
// with the machine still unhomed (Tools > Probe homes it later).
RowLayout {
    id: root
    property string scope: ""
    signal retry
    signal leave

    spacing: 40
    Button {
        objectName: root.scope + ".buttonRetry"
        text: qsTr("Retry")
        font.pixelSize: 30
        onClicked: root.retry()
    }
    Button {
        objectName: root.scope + ".buttonClose"
        text: qsTr("Close")
        font.pixelSize: 30
        onClicked: root.leave()
    }
}
