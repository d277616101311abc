import QtQuick
import QtQuick.Controls
import tovra

// The output reel: capacity and free places, and its four places from the top.
MediaFrame {
    id: root
    // Prefix of the objectNames ("<page>.reelOut").
    property string scope: "reelOut"
    property var reelOut: null

    objectName: scope
    io: reelOut
    padding: 3

    label: Label {
        x: root.leftPadding
        text: root.reelOut ? root.reelOut.ioName : ""
    }

    Column {
        spacing: 4
        Label {
            objectName: root.scope + ".cap"
            anchors.horizontalCenter: parent.horizontalCenter
            text: {
                const reel = root.reelOut
                if (ENV.SHOW_INFINITE === "TRUE")
                    console.info("SHOW_INFINITE", ENV.SHOW_INFINITE)
                if (!reel || !(ENV.SHOW_INFINITE === "TRUE" || reel.useCap))
                    return "<∞>"
                return reel.ioCap + " [ " + reel.unoccupied + " ]"
            }
        }
        Repeater {
            model: [3, 2, 1, 0]
            ReelCellImpl {
                required property int modelData
                objectName: root.scope + ".cell" + modelData
                anchors.horizontalCenter: parent.horizontalCenter
                cell: root.reelOut ? root.reelOut["cell" + modelData] : null
                visible: root.reelOut ? root.reelOut.cellNo > modelData : false
            }
        }
    }
}
