import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One programmer unit: use switch, action, status, clamp, last error and colour, over its
// first four sockets. A pure view: the page binds its properties.
GroupBox {
    id: root
    // Prefix of the objectNames ("<page>.device<n>").
    property string scope: "device"

    property alias deviceName: use.text
    property alias deviceIsUsed: use.checked
    property int deviceAction: 0
    property int deviceStatus: 0
    property int clampStatus: 0
    property int lastError: 0
    property alias deviceColor: mark.color
    property int size: 4
    property alias si1: si1
    property alias si2: si2
    property alias si3: si3
    property alias si4: si4

    // Indexed by the unit's action, the unit's status and the clamp's status.
    readonly property var device_actions: ["IDL", "CLO", "OPN", "RUN", "E/C", "P/C"]
    readonly property var device_statuses: ["BAD", "RDY", "E/C", "RUN", "DON"]
    readonly property var clamp_statuses: [">O", "=O", ">C", "=C"]

    padding: 4

    label: RowLayout {
        x: root.leftPadding
        width: Math.max(180, implicitWidth)
        spacing: 2
        CheckBox {
            id: use
            objectName: root.scope + ".isUsed"
            padding: 2
            spacing: 2
            checked: true
            text: "P1"
        }
        Label {
            objectName: root.scope + ".action"
            // Wider than its 24 only for a text that would run into the status.
            Layout.preferredWidth: Math.max(24, implicitWidth + 3)
            text: root.device_actions[root.deviceAction] ?? ""
        }
        Label {
            objectName: root.scope + ".status"
            Layout.preferredWidth: Math.max(36, implicitWidth)
            text: "[" + (root.device_statuses[root.deviceStatus] ?? "") + "]"
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: root.scope + ".clamp"
            text: "[" + (root.clamp_statuses[root.clampStatus] ?? "") + "]"
        }
        Label {
            objectName: root.scope + ".error"
            // "EX" and two digits in this heavy face are wider than 24: the mark beside
            // it would cover them.
            Layout.preferredWidth: Math.max(24, implicitWidth)
            font.family: "Segoe UI Black"
            text: root.lastError === 0 ? "" : "EX" + root.lastError
        }
        Rectangle {
            id: mark
            objectName: root.scope + ".color"
            implicitWidth: 9
            implicitHeight: 20
            radius: 5
            color: "cyan"
        }
    }

    GridLayout {
        implicitWidth: 180
        implicitHeight: 180
        columns: 2
        rows: 2
        columnSpacing: 10
        rowSpacing: 10
        SocketImpl {
            id: si1
            scope: root.scope + ".si1"
            socketName: "S1"
            visible: root.size >= 1
        }
        SocketImpl {
            id: si2
            scope: root.scope + ".si2"
            socketName: "S2"
            visible: root.size >= 2
        }
        SocketImpl {
            id: si3
            scope: root.scope + ".si3"
            socketName: "S3"
            visible: root.size >= 3
        }
        SocketImpl {
            id: si4
            scope: root.scope + ".si4"
            socketName: "S4"
            visible: root.size >= 4
        }
    }
}
