import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The production page: the run's buttons and options, the camera, the nozzles and media,
// the counters, the project's report and the programmer units. It keeps no state: every
// control shows and writes a machine object.
Pane {
    id: root
    implicitWidth: 1280
    implicitHeight: 1024
    // Right under the tool bar: a window as tall as the screen allows (the motion cards',
    // 900 high) fits between the run buttons and a window manager's panel at 1080.
    topPadding: 0
    // No window the program places covers the run buttons (the main window reads this).
    readonly property var keepClear: [bar.runButtons]

    // One unit widget bound to its unit and clamp; the use switch written back only when
    // it differs from the unit, that is after the operator's click.
    component UnitBinder: Item {
        id: binder
        required property DeviceImpl view
        required property var unit
        required property var clamp

        Binding { target: binder.view; property: "clampStatus"; value: binder.clamp.clampStatus }
        Binding { target: binder.view; property: "deviceAction"; value: binder.unit.deviceAction }
        Binding { target: binder.view; property: "deviceColor"; value: binder.unit.deviceColor }
        Binding { target: binder.view; property: "deviceIsUsed"; value: binder.unit.isUsed }
        Binding { target: binder.view; property: "deviceName"; value: binder.unit.ioName }
        Binding { target: binder.view; property: "deviceStatus"; value: binder.unit.deviceStatus }
        Binding { target: binder.view; property: "lastError"; value: binder.unit.lastError.error }
        Binding { target: binder.view; property: "size"; value: UiProject.size }
        Connections {
            target: binder.view
            function onDeviceIsUsedChanged() {
                if (binder.unit.isUsed !== binder.view.deviceIsUsed) {
                    binder.unit.isUsed = binder.view.deviceIsUsed
                    // Stored at once, as a route's switch is before its answer.
                    UiInitializer.storeChangeUi()
                }
            }
        }
        SocketBinder { view: binder.view.si1; socket: binder.unit.socket0 }
        SocketBinder { view: binder.view.si2; socket: binder.unit.socket1 }
        SocketBinder { view: binder.view.si3; socket: binder.unit.socket2 }
        SocketBinder { view: binder.view.si4; socket: binder.unit.socket3 }
    }
    component SocketBinder: Item {
        id: socketBinder
        required property SocketImpl view
        required property var socket

        Binding { target: socketBinder.view; property: "isUsed"; value: socketBinder.socket.isUsed }
        Binding { target: socketBinder.view; property: "socketCode"; value: socketBinder.socket.code }
        Binding { target: socketBinder.view; property: "socketColor"; value: socketBinder.socket.cellColor }
        Binding { target: socketBinder.view; property: "socketFail"; value: socketBinder.socket.fail }
        Binding { target: socketBinder.view; property: "socketFir"; value: socketBinder.socket.failInRowCount }
        Binding { target: socketBinder.view; property: "socketName"; value: socketBinder.socket.nickName }
        Binding { target: socketBinder.view; property: "socketPass"; value: socketBinder.socket.pass }
        // The remainder keeps the id's sign: a free place (-2) shows as it is.
        Binding { target: socketBinder.view; property: "socketPid"; value: socketBinder.socket.payloadId % 1000 }
        Binding { target: socketBinder.view; property: "socketRisk"; value: socketBinder.socket.risk }
        Connections {
            target: socketBinder.view
            function onIsUsedChanged() {
                if (socketBinder.socket.isUsed !== socketBinder.view.isUsed) {
                    socketBinder.socket.isUsed = socketBinder.view.isUsed
                    UiInitializer.storeChangeUi()
                }
            }
        }
    }

    Column {
        id: left
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 6
        spacing: 3
        VisionComp {
            scope: "autoProg"
        }
        MediaRow {
            scope: "autoProg"
        }
    }

    Column {
        id: right
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        spacing: 3
        RowLayout {
            id: runRow
            width: right.width
            AutoProgBar {
                id: bar
                Layout.alignment: Qt.AlignTop
                scope: "autoProg"
                wrapWidth: runRow.width - options.implicitWidth - 2 * runRow.spacing
            }
            Item { Layout.fillWidth: true }
            AutoProgOptions {
                id: options
                Layout.alignment: Qt.AlignTop
                scope: "autoProg"
            }
        }
        Rectangle {
            width: right.width
            height: 2
            color: "brown"
        }
        Row {
            id: units
            spacing: 3
            Counters {
                anchors.top: parent.top
                scope: "autoProg.counters"
            }
            ProjectInfo {
                anchors.top: parent.top
                scope: "autoProg.projectInfo"
            }
            Devices {
                id: devices
                scope: "autoProg"
            }
        }
    }

    UnitBinder { view: devices.device0; unit: UiDevice0; clamp: UiClamp0 }
    UnitBinder { view: devices.device1; unit: UiDevice1; clamp: UiClamp1 }
    UnitBinder { view: devices.device2; unit: UiDevice2; clamp: UiClamp2 }
    UnitBinder { view: devices.device3; unit: UiDevice3; clamp: UiClamp3 }
    UnitBinder { view: devices.device4; unit: UiDevice4; clamp: UiClamp4 }
    UnitBinder { view: devices.device5; unit: UiDevice5; clamp: UiClamp5 }
    UnitBinder { view: devices.device6; unit: UiDevice6; clamp: UiClamp6 }
    UnitBinder { view: devices.device7; unit: UiDevice7; clamp: UiClamp7 }
}
