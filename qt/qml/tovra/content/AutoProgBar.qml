import QtQuick
import QtQuick.Controls
import tovra

// Start, Stop, Clear and Reset of the production run. Start, Clear and Reset wait for
// the machine to be idle; this Stop serves the production and conversion runs only
// (above 800), not the position measuring. The answers about held pockets wrap in rows of
// their own below, within the bar's width: the row beside the bar (the run options) keeps
// its place whatever pockets are held.
Column {
    id: root
    property string scope: "autoProg"
    property alias btnStart: btnStart
    property alias btnStop: btnStop
    property alias btnClear: btnClear
    property alias btnReset: btnReset
    // The four run buttons' row, which no window the program places covers.
    property alias runButtons: runButtons

    readonly property int activeId: UiActiveObject.activeId
    readonly property bool idle: activeId >= 0 && activeId < 800

    // The width the held pockets' buttons may take before they wrap: the page gives what
    // its row leaves.
    property real wrapWidth: 0
    spacing: 6

    Row {
        id: runButtons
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
        Button {
            id: btnReset
            objectName: root.scope + ".btnReset"
            height: 35
            text: qsTr("Reset")
            enabled: root.idle
            onClicked: UiInitializer.ioResetUi()
        }
    }

    // One of the operator's answers about a held pocket, by its tag: a refusal (why the
    // click changed nothing) is shown at the button for a while.
    component PocketButton: Button {
        id: pocketButton
        required property string tag
        required property bool holdsPart
        property string hint: ""
        property string refusal: ""
        height: 35
        ToolTip.visible: hovered || refusal !== ""
        ToolTip.text: refusal !== "" ? refusal : hint
        onClicked: {
            // Taken, the buttons go with the pocket from the list.
            const why = UiDataParcelsModel.releasePocket(tag, holdsPart)
            if (why !== "") {
                refusal = why
                refusalShown.restart()
            }
        }
        Timer {
            id: refusalShown
            interval: 10000
            onTriggered: pocketButton.refusal = ""
        }
    }
    // A pocket a move into was cut short stays out of use until the operator has looked
    // into it: one button per such pocket frees it alone, and one beside it says the part
    // whose place was cut short lies there, which counts it there and frees its nozzle.
    // The machine lists the pockets by their tags; the operator reads them as the media
    // show them.
    Flow {
        width: Math.max(runButtons.width, root.wrapWidth)
        spacing: 15
        Repeater {
            model: UiDataParcelsModel.heldPockets
            Row {
                id: held
                required property string modelData
                required property int index
                readonly property string pocket: UiInitializer.placeName(modelData)
                spacing: 15
                PocketButton {
                    objectName: root.scope + ".btnRelease" + held.index
                    tag: held.modelData
                    holdsPart: false
                    enabled: root.idle
                    text: qsTr("Release %1").arg(held.pocket)
                    hint: qsTr("A move into pocket %1 was cut short: check it and take out any part in it, then release it.").arg(held.pocket)
                }
                PocketButton {
                    objectName: root.scope + ".btnPartIn" + held.index
                    tag: held.modelData
                    holdsPart: true
                    enabled: root.idle
                    text: qsTr("Part in %1").arg(held.pocket)
                    hint: qsTr("The part whose place into pocket %1 was cut short lies there: count it there and free its nozzle.").arg(held.pocket)
                }
            }
        }
    }
}
