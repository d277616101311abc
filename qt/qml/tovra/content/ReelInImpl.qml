import QtQuick
import QtQuick.Controls
import tovra

// An input reel: its use switch, capacity and parts left, and its pick place.
MediaFrame {
    id: root
    // Prefix of the objectNames ("<page>.reelIn1").
    property string scope: "reelIn"
    property var reelIn: null

    objectName: scope
    io: reelIn
    padding: 3

    label: CheckBox {
        objectName: root.scope + ".isUsed"
        x: root.leftPadding
        padding: 2
        text: root.reelIn ? root.reelIn.ioName : ""
        checked: root.reelIn ? root.reelIn.isUsed : false
        onToggled: if (root.reelIn) root.reelIn.isUsed = checked
    }

    Column {
        spacing: 4
        Label {
            objectName: root.scope + ".cap"
            anchors.horizontalCenter: parent.horizontalCenter
            text: {
                const reel = root.reelIn
                if (ENV.SHOW_INFINITE === "TRUE")
                    console.info("SHOW_INFINITE", ENV.SHOW_INFINITE)
                if (!reel || !(ENV.SHOW_INFINITE === "TRUE" || reel.useCap))
                    return "<∞>"
                return reel.ioCap + " [ " + reel.remnant + " ]"
            }
        }
        ReelCellImpl {
            objectName: root.scope + ".cell0"
            anchors.horizontalCenter: parent.horizontalCenter
            cell: root.reelIn ? root.reelIn.cell0 : null
        }
    }
}
