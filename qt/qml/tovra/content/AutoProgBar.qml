import QtQuick
import QtQuick.Controls
import tovra

// Start, Stop, Clear and Reset of the production run. Start, Clear and Reset wait for
// the machine to be idle; this Stop serves the production and conversion runs only
// (above 800), not the position measuring.
Row {
    id: root
    property string scope: "autoProg"
    property alias btnStart: btnStart
    property alias btnStop: btnStop
    property alias btnClear: btnClear
    property alias btnReset: btnReset

    readonly property int activeId: UiActiveObject.activeId
    readonly property bool idle: activeId >= 0 && activeId < 800

    spacing: 15

    Button {
        id: btnStart
        objectName: root.scope + ".btnStart"
        height: 35
        text: qsTr("Start")
        enabled: root.idle
        onClicked: UiActiveObject.startAutoProgUi()
    }
    Button {
        id: btnStop
        objectName: root.scope + ".btnStop"
        height: 35
        text: qsTr("Stop")
        enabled: root.activeId > 800
        onClicked: UiActiveObject.stopUi()
    }
    Button {
        id: btnClear
        objectName: root.scope + ".btnClear"
        height: 35
        text: qsTr("Clear")
        enabled: root.idle
        onClicked: UiActiveObject.startAutoClearUi()
    }
    // A pocket a move into was cut short stays out of use until the operator has looked
    // into it: one button per such pocket frees it alone. The machine lists the pockets by
    // their tags; the operator reads them as the media show them.
    Repeater {
        model: UiDataParcelsModel.heldPockets
        Button {
            id: release
            required property string modelData
            required property int index
            readonly property string pocket: UiInitializer.placeName(modelData)
            // Why the last click released nothing, shown at the button for a while.
            property string refusal: ""
            objectName: root.scope + ".btnRelease" + index
            height: 35
            text: qsTr("Release %1").arg(pocket)
            enabled: root.idle
            ToolTip.visible: hovered || refusal !== ""
            ToolTip.text: refusal !== "" ? refusal
                                         : qsTr("A move into pocket %1 was cut short: check it and take out any part in it, then release it.").arg(pocket)
            onClicked: {
                // Released, the button goes with the pocket from the list.
                const why = UiDataParcelsModel.releasePocket(modelData)
                if (why !== "") {
                    refusal = why
                    refusalShown.restart()
                }
            }
            Timer {
                id: refusalShown
                interval: 10000
                onTriggered: release.refusal = ""
            }
        }
    }
    Button {
        id: btnReset
        objectName: root.scope + ".btnReset"
        height: 35
        text: qsTr("Reset")
        enabled: root.idle
        onClicked: UiInitializer.ioResetUi()
    }
}
