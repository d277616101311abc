import QtQuick
import QtQuick.Controls
import tovra

// A tube feeder, input or output: capacity and the eight tubes with their counts.
MediaFrame {
    id: root
    // Prefix of the objectNames ("<page>.tubeIn").
    property string scope: "tube"
    property var feeder: null
    // Counts are shown as numbers only where the capacity is tracked, or on request.
    readonly property bool numbers: ENV.SHOW_INFINITE === "TRUE" || (feeder ? feeder.useCap : false)

    objectName: scope
    io: feeder
    padding: 3

    label: Label {
        x: root.leftPadding
        text: root.feeder ? root.feeder.ioName : ""
    }

    Column {
        spacing: 4
        Label {
            objectName: root.scope + ".cap"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.numbers && root.feeder ? root.feeder.ioCap : "<∞>"
        }
        Repeater {
            model: 8
            TubeCellImpl {
                required property int index
                readonly property var tube: root.feeder ? root.feeder["tube" + index] : null
                objectName: root.scope + ".cell" + index
                anchors.horizontalCenter: parent.horizontalCenter
                cell: root.feeder ? root.feeder["cell" + index] : null
                used: root.feeder ? root.feeder.cellNo > index : false
                count: root.numbers && tube ? tube.count : "∞"
            }
        }
    }
}
