import QtQuick
import "utils.mjs" as Utils

// The cells of a tray in their colours; hovering a cell names it and its part.
Rectangle {
    id: root
    // Prefix of the objectNames ("<page>.tray<X>").
    property string scope: "tray"
    property var trayModel: null
    property string highlight: ""

    color: Qt.rgba(0, 0, 0, 0.3)

    TableView {
        id: view
        anchors.fill: parent
        anchors.margins: 3
        interactive: false
        clip: true
        model: root.trayModel
        columnWidthProvider: () => view.width / Math.max(1, view.columns)
        rowHeightProvider: () => view.height / Math.max(1, view.rows)
        onWidthChanged: forceLayout()
        onHeightChanged: forceLayout()

        delegate: Item {
            id: slot
            required property var display
            required property var decoration
            required property int row
            required property int column
            readonly property string name: "(" + row + "," + column + "): " + display

            implicitWidth: 10
            implicitHeight: 10
            Rectangle {
                objectName: root.scope + ".cell" + slot.row + "_" + slot.column
                anchors.fill: parent
                anchors.margins: 1.5
                radius: 3
                color: slot.decoration ?? "transparent"
                border.width: hover.hovered ? 2 : 0
                border.color: Utils.invertColor(Qt.rgba(color.r, color.g, color.b, 1).toString())
                HoverHandler {
                    id: hover
                    onHoveredChanged: {
                        if (hovered)
                            root.highlight = slot.name
                        // The next cell may already have taken it.
                        else if (root.highlight === slot.name)
                            root.highlight = ""
                    }
                }
            }
        }
    }
}
