import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The rows of a place's teaching pane: its taught place, the camera moved over it, the
// place saved by hand or by camera, its height, the default nozzle moved over it, the
// height saved by hand or by the probe, and a single pick, place or discard there. The
// pane says what each of those means for its kind of place.
ColumnLayout {
    id: root
    required property string scope
    // A cell or a socket: its ordXY and ordZ.
    required property var target
    required property int nozzleId
    // The teaching id the camera move makes current, and the picture it shows.
    required property int activeId
    required property int snr
    property bool autoSaveEnabled: true
    signal save
    signal autoSave
    signal saveHeight
    signal probeNow
    signal pick
    signal place
    signal discard

    spacing: 5
    RowLayout {
        Label { text: "X"; Layout.preferredWidth: 18 }
        Label {
            objectName: root.scope + ".x"
            Layout.preferredWidth: 50
            text: root.target.ordXY.x.toFixed(1)
        }
        Label { text: "Y"; Layout.preferredWidth: 18 }
        Label {
            objectName: root.scope + ".y"
            Layout.preferredWidth: 50
            text: root.target.ordXY.y.toFixed(1)
        }
    }
    RowLayout {
        Button {
            objectName: root.scope + ".mCamera"
            text: qsTr("M. Camera")
            onClicked: {
                UiImageVision.snrUi(root.snr)
                UiHead.cameraToUi(root.target.ordXY)
                UiActiveObject.activeId = root.activeId
            }
        }
        Button {
            objectName: root.scope + ".save"
            text: qsTr("Save")
            onClicked: root.save()
        }
        Button {
            objectName: root.scope + ".autoSave"
            text: qsTr("Auto. Save")
            enabled: root.autoSaveEnabled
            onClicked: root.autoSave()
        }
    }
    RowLayout {
        Label { text: "Z"; Layout.preferredWidth: 18 }
        Label {
            objectName: root.scope + ".z"
            Layout.preferredWidth: 36
            text: root.target.ordZ.toFixed(1)
        }
        Button {
            objectName: root.scope + ".nozzleTo"
            text: qsTr("Nozzle To")
            onClicked: UiHead.nozzleToUi(root.target.ordXY, root.nozzleId)
        }
        Button {
            objectName: root.scope + ".saveHeight"
            text: qsTr("Save Height")
            onClicked: root.saveHeight()
        }
        Button {
            objectName: root.scope + ".autoHeight"
            text: qsTr("Auto. Height")
            onClicked: root.showProbe()
        }
    }
    RowLayout {
        Button {
            objectName: root.scope + ".pick"
            text: qsTr("Pick")
            onClicked: root.pick()
        }
        Button {
            objectName: root.scope + ".place"
            text: qsTr("Place")
            onClicked: root.place()
        }
        Button {
            objectName: root.scope + ".discard"
            text: qsTr("Discard")
            onClicked: root.discard()
        }
    }

    // Made at its first showing, it lives as long as the pane.
    property var probe: null
    function showProbe() {
        if (!probe)
            probe = probeWindow.createObject(root, { transientParent: root.Window.window })
        probe.visible = true
    }
    Component {
        id: probeWindow
        HeightProbeWindow {
            onProbeNow: root.probeNow()
        }
    }
}
