import QtQuick
import QtQuick.Controls

// A window whose content is still to come: its name, centred.
SecondaryWindow {
    id: root
    content: Label {
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 32
        text: root.title
    }
}
