import QtQuick
import QtQuick.Controls
import tovra

// The parcels the machine holds in memory, live: where each came from, where it was
// programmed, where it went and its result.
Item {
    id: root
    implicitWidth: list.width
    implicitHeight: list.height

    // Caption, width and alignment of each column.
    readonly property var columns: [
        ["id", 120, Text.AlignRight], ["Input", 72, Text.AlignHCenter], ["Cell", 72, Text.AlignHCenter],
        ["Nid(in)", 72, Text.AlignHCenter], ["Device", 72, Text.AlignHCenter],
        ["Socket", 72, Text.AlignHCenter], ["Nid(out)", 72, Text.AlignHCenter],
        ["Output", 72, Text.AlignHCenter], ["cell", 72, Text.AlignHCenter], ["code", 72, Text.AlignHCenter],
        ["length", 72, Text.AlignHCenter]]

    component Captions: Pane {
        z: 2
        padding: 0
        width: list.width
        Row {
            spacing: 6
            Repeater {
                model: root.columns
                Label {
                    required property var modelData
                    width: modelData[1]
                    horizontalAlignment: modelData[2]
                    font.bold: true
                    text: modelData[0]
                }
            }
        }
    }

    // Seconds between the programming's start and stop with one decimal; nothing while
    // either is missing.
    function lengthOf(start, stop) {
        const from = start ? new Date(start).getTime() : NaN
        const to = stop ? new Date(stop).getTime() : NaN
        return isNaN(from) || isNaN(to) ? "" : ((to - from) / 1000).toFixed(1)
    }

    ListView {
        id: list
        objectName: "parcels.list"
        width: 1024
        height: 640
        contentWidth: 1000
        clip: true
        model: UiDataParcelsModel
        headerPositioning: ListView.OverlayHeader
        footerPositioning: ListView.OverlayFooter
        header: Captions {}
        footer: Captions {}
        ScrollBar.vertical: ScrollBar {}

        delegate: Row {
            id: line
            required property int index
            required property var display
            readonly property var values: [display.parcelId, display.idIn, display.idInCell, display.inNozzleId,
                display.idDevice, display.idSocket, display.outNozzleId, display.idOut, display.idOutCell,
                display.retCode, root.lengthOf(display.startAt, display.stopAt)]
            spacing: 6
            Repeater {
                model: root.columns.length
                Label {
                    required property int index
                    objectName: "parcels.row" + line.index + "." + root.columns[index][0]
                    width: root.columns[index][1]
                    horizontalAlignment: root.columns[index][2]
                    text: String(line.values[index])
                }
            }
        }
    }
}
