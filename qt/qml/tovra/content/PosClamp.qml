import QtQuick
import QtQuick.Controls

// One socket clamp's switch: checked while the clamp was last switched open, framed dark
// green while its ready input says it is.
Button {
    id: root
    // The page names each instance by its clamp; this only marks one that forgot.
    objectName: "posClamp"
    required property var clamp

    implicitWidth: 96
    implicitHeight: 36
    checkable: true
    checked: clamp.lastSW
    text: clamp.clampName
    font.pixelSize: 18
    background: Rectangle {
        radius: 4
        color: root.checked ? "lightgreen" : palette.window
        border.width: 2
        border.color: root.clamp.realOn ? "darkgreen" : "grey"
    }
    onToggled: {
        if (checked)
            clamp.switchOn()
        else
            clamp.switchOff()
        // The click broke the binding; the clamp's own state decides from here on, also
        // when the card refused the switch.
        checked = Qt.binding(() => root.clamp.lastSW)
    }
}
