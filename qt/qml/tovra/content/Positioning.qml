import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The set-up page: the camera, the jog panel, the teaching pages of every place the runs
// use, and the socket clamps.
Pane {
    id: root
    objectName: "positioning"
    implicitWidth: 1280
    implicitHeight: 1024
    padding: 0

    readonly property var nozzles: [UiNozzle0, UiNozzle1, UiNozzle2, UiNozzle3]
    readonly property var clamps: [UiClamp0, UiClamp1, UiClamp2, UiClamp3, UiClamp4, UiClamp5, UiClamp6, UiClamp7]
    // The tabs: name, text, page and what the page is given.
    readonly property var allTabs: [
        { name: "refPoint", text: QT_TR_NOOP("Ref. Point"), page: "PosRefPage.qml", props: {} },
        { name: "cVision", text: QT_TR_NOOP("C-Vision"), page: "PosCvPage.qml", props: {} },
        { name: "devices", text: QT_TR_NOOP("Devices"), page: "PosDevicesPage.qml", props: {} },
        { name: "reelIn1", text: QT_TR_NOOP("ReelIn1"), page: "PosReelInPage.qml", props: { reelIn: UiReelIn1, activeId: 500 } },
        { name: "reelIn2", text: QT_TR_NOOP("ReelIn2"), page: "PosReelInPage.qml", props: { reelIn: UiReelIn2, activeId: 510 } },
        { name: "reelOut", text: QT_TR_NOOP("ReelOut"), page: "PosReelOutPage.qml", props: { reelOut: UiReelOut, activeId: 520 } },
        { name: "trayM", text: QT_TR_NOOP("TrayM"), page: "PosTrayPage.qml", props: { tray: UiTrayM, activeId: 300 } },
        { name: "trayA", text: QT_TR_NOOP("TrayA"), page: "PosTrayPage.qml", props: { tray: UiTrayA, activeId: 310 } },
        { name: "trayNg", text: QT_TR_NOOP("TrayNg"), page: "PosTrayPage.qml", props: { tray: UiTrayNg, activeId: 320 } },
        { name: "tubeIn", text: QT_TR_NOOP("TubeIn"), page: "PosTubePage.qml", props: { tube: UiTubeIn, name: "tubeIn", activeId: 400 } },
        { name: "tubeOut", text: QT_TR_NOOP("TubeOut"), page: "PosTubePage.qml", props: { tube: UiTubeOut, name: "tubeOut", activeId: 410 } },
        { name: "cpk", text: QT_TR_NOOP("Cpk"), page: "PosCpkPage.qml", props: {} }
    ]
    // Decided once, when the page is made.
    readonly property var tabs: UiConfig.isCpkEnabled ? allTabs : allTabs.filter(tab => tab.name !== "cpk")

    // A position field shows a number the gantry may be sent to only while it holds one.
    function finite(text) {
        return text.trim() !== "" && isFinite(Number(text))
    }

    // ---- camera ----
    VisionComp {
        id: vision
        scope: "positioning"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 10
    }

    // ---- jog panel ----
    HeadComp {
        id: jog
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        width: 240
        ord_x: (UiHead.limitsp.x - UiHead.posX).toFixed(1) + " - " + (UiHead.posX - UiHead.limitsn.x).toFixed(1)
        ord_y: (UiHead.limitsp.y - UiHead.posY).toFixed(1) + " - " + (UiHead.posY - UiHead.limitsn.y).toFixed(1)

        // The fields follow the head; what the operator types stays until the next move.
        Component.onCompleted: {
            xyknob.posX = UiHead.posX.toFixed(1)
            xyknob.posY = UiHead.posY.toFixed(1)
        }
        Connections {
            target: UiHead
            function onPosXChanged() { jog.xyknob.posX = UiHead.posX.toFixed(1) }
            function onPosYChanged() { jog.xyknob.posY = UiHead.posY.toFixed(1) }
        }
        Connections {
            target: jog.xyknob.btnFront
            function onClicked() { UiHead.yRelToUi(jog.xyknob.theChecked.dist) }
        }
        Connections {
            target: jog.xyknob.btnRear
            function onClicked() { UiHead.yRelToUi(-jog.xyknob.theChecked.dist) }
        }
        Connections {
            target: jog.xyknob.btnLeft
            function onClicked() { UiHead.xRelToUi(jog.xyknob.theChecked.dist) }
        }
        Connections {
            target: jog.xyknob.btnRight
            function onClicked() { UiHead.xRelToUi(-jog.xyknob.theChecked.dist) }
        }
        Connections {
            target: jog.xyknob.btnMv
            function onClicked() {
                const x = jog.xyknob.posX
                const y = jog.xyknob.posY
                if (!root.finite(x) || !root.finite(y)) {
                    console.warn("no move: the position", x, y, "is not a number")
                    return
                }
                UiHead.cameraToUi(Qt.point(Number(x), Number(y)))
            }
        }
        Connections {
            target: jog.xyknob.btnZero
            function onClicked() { UiHead.cameraToUi(Qt.point(0, 0)) }
        }
        Connections {
            target: jog.zknob.btnZero
            function onClicked() {
                for (const nozzle of root.nozzles)
                    nozzle.zToUi(0.0)
            }
        }
        Connections {
            target: jog.uknob.btnZero
            function onClicked() {
                for (const nozzle of root.nozzles)
                    nozzle.uToUi(0.0)
            }
        }
        Connections {
            target: jog.airknob.btnMute
            function onClicked() {
                for (const nozzle of root.nozzles)
                    nozzle.shutUi()
            }
        }
    }

    // The per-nozzle columns of the knobs, column k for nozzle k.
    Instantiator {
        model: 4
        delegate: QtObject {
            id: column
            required property int index
            readonly property var nozzle: root.nozzles[index]
            readonly property var z: jog.zknob.moves[index]
            readonly property var u: jog.uknob.moves[index]
            readonly property var air: jog.airknob.controls[index]

            readonly property Binding posZ: Binding {
                target: column.z
                property: "posZ"
                value: column.nozzle.posZ.toFixed(1)
            }
            readonly property Binding posU: Binding {
                target: column.u
                property: "posU"
                value: column.nozzle.posU.toFixed(1)
            }
            readonly property Binding sensor: Binding {
                target: column.air
                property: "on"
                value: column.nozzle.vacuumSensorOn
            }
            readonly property Connections up: Connections {
                target: column.z.btnUp
                function onClicked() { column.nozzle.zRelToUi(-jog.zknob.theChecked.dist) }
            }
            readonly property Connections down: Connections {
                target: column.z.btnDown
                function onClicked() { column.nozzle.zRelToUi(jog.zknob.theChecked.dist) }
            }
            readonly property Connections cw: Connections {
                target: column.u.btnCW
                function onClicked() { column.nozzle.uRelToUi(-jog.uknob.angle.value) }
            }
            readonly property Connections ccw: Connections {
                target: column.u.btnCCW
                function onClicked() { column.nozzle.uRelToUi(jog.uknob.angle.value) }
            }
            readonly property Connections vacm: Connections {
                target: column.air.btnVacm
                function onClicked() { column.nozzle.suckUi() }
            }
            readonly property Connections puff: Connections {
                target: column.air.btnBreak
                function onClicked() { column.nozzle.puffUi() }
            }
            readonly property Connections shut: Connections {
                target: column.air.btnShut
                function onClicked() { column.nozzle.shutUi() }
            }
        }
    }

    // ---- teaching pages ----
    GroupBox {
        id: components
        title: qsTr("Components")
        anchors.top: vision.bottom
        anchors.left: parent.left
        anchors.right: jog.left
        anchors.bottom: clampBox.top
        anchors.margins: 5
        anchors.leftMargin: 10

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            TabBar {
                id: bar
                objectName: "positioning.tabs"
                spacing: 10
                Layout.fillWidth: true
                Repeater {
                    model: root.tabs
                    delegate: TabButton {
                        required property var modelData
                        objectName: "positioning.tabs." + modelData.name
                        width: 120
                        font.pixelSize: 18
                        text: qsTr(modelData.text)
                    }
                }
            }
            // One page at a time, made afresh each time its tab is chosen.
            Loader {
                id: page
                objectName: "positioning.page"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1400
                Layout.preferredHeight: 400
                Layout.margins: 10
                clip: true
                function show(index) {
                    const tab = root.tabs[index]
                    if (tab)
                        setSource(tab.page, tab.props)
                }
            }
            Connections {
                target: bar
                function onCurrentIndexChanged() { page.show(bar.currentIndex) }
            }
            Component.onCompleted: page.show(bar.currentIndex)
        }
    }

    // ---- clamps ----
    GroupBox {
        id: clampBox
        title: qsTr("Clamps")
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 10
        Row {
            spacing: 5
            Repeater {
                model: 8
                delegate: PosClamp {
                    required property int index
                    objectName: "positioning.clamp" + index
                    clamp: root.clamps[index]
                }
            }
        }
    }
}
