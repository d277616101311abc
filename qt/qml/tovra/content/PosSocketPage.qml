import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One socket of a programmer unit: its taught place and height, the moves there, the
// saves by hand, by camera and by the height probe, a single pick, place or discard, and
// the visual empty check, all with the default nozzle.
TeachBox {
    id: root
    required property int activeId
    required property var socket
    property string scope
    // The pane to select again once a camera-aided save has ended.
    property int socketId: 0
    readonly property int nozzleId: UiOption.defaultNozzle
    readonly property int current: UiActiveObject.activeId

    selected: current === activeId
    bold: true
    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        Label {
            text: root.socket.cellLongName
            font.bold: true
        }
        Button {
            objectName: root.scope + ".toLowerCam"
            text: qsTr("To Lower Cam.")
            onClicked: UiHead.icToLowerCameraFromSocketUi(root.socket, root.nozzleId)
        }
    }

    // Socket 0 of the first unit is the origin of every socket: moving it far enough
    // offers to place all of them again.
    function save() {
        // A copy: the property read is a live reference to the socket's value.
        const before = Qt.point(root.socket.ordXY.x, root.socket.ordXY.y)
        console.warn(root.socket.cellLongTag, "ordXY", before)
        root.socket.saveOrdXYUi()
        const after = Qt.point(root.socket.ordXY.x, root.socket.ordXY.y)
        console.warn(root.socket.cellLongTag, "ordXY", before, "->", after)
        if (root.socket.asksRecalcAllFrom(before))
            recalcWindow.createObject(root, { transientParent: root.Window.window }).visible = true
    }

    Connections {
        target: UiActiveObject
        enabled: root.socketId > 0
        function onActiveIdChanged() {
            if (UiActiveObject.activeId !== 0)
                return
            const id = root.socketId
            root.socketId = 0
            UiActiveObject.activeId = id
        }
    }

    ColumnLayout {
        spacing: 5
        TeachPlaceRows {
            scope: root.scope
            target: root.socket
            nozzleId: root.nozzleId
            activeId: root.activeId
            snr: Snrr.SNR_SOCKETCELL
            autoSaveEnabled: root.current >= 0 && root.current < 800
            onSave: root.save()
            onAutoSave: {
                root.socketId = root.activeId
                root.socket.saveOrdXYWithCvUi()
            }
            onSaveHeight: UiHead.saveHeightSocketUi(root.socket, root.nozzleId)
            onProbeNow: UiHead.autoHeightSocketUi(root.socket, root.nozzleId)
            onPick: UiHead.pickFromSocketUi(root.socket, root.nozzleId)
            onPlace: UiHead.placeToSocketUi(root.socket, root.nozzleId)
            // Two tasks; the head's motion lock runs them in this order.
            onDiscard: {
                UiHead.pickFromSocketUi(root.socket, root.nozzleId)
                UiHead.placeToCellUi(UiTrayNg.cellUL, root.nozzleId)
            }
        }
        RowLayout {
            Button {
                objectName: root.scope + ".vCheck"
                text: qsTr("V/Check")
                onClicked: UiImageVision.vCheckSocketUi(root.socket)
            }
            Label { text: qsTr("<- Socket Empty V/Check") }
        }
    }

    // One for each offer, gone once answered.
    Component {
        id: recalcWindow
        RecalcWindow {
            onVisibleChanged: if (!visible) destroy()
        }
    }
}
