import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The live view of the current vision scene with its settings, template teaching and the
// last match. What changes the scene or teaches waits for the machine to be idle; zoom
// and exposure stay usable during a run.
ColumnLayout {
    id: root
    // Prefix of the objectNames ("<page>.camera").
    property string scope: "camera"

    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800
    readonly property var sceneNames: ["NONE", "REFPOINT", "RING", "SOCKETCELL", "FOOTPRINT", "REELINCELL",
        "REELOUTCELL", "IDENTITY", "NGCORNER", "BARENOZZLE", "CPKMARK", "RALLYPOINT", "ONTHEFLY", "ONTHEFLYR",
        "DOCK", "MAINTENANCE"]
    // A positive finite number from a field, or NaN.
    function positive(text) {
        const value = Number(text)
        return text.trim() !== "" && Number.isFinite(value) && value > 0 ? value : NaN
    }

    spacing: 5

    component ValueBox: Rectangle {
        property alias text: value.text
        property alias valueName: value.objectName
        implicitWidth: 40
        implicitHeight: value.implicitHeight + 4
        border.width: 1
        border.color: palette.dark
        color: palette.window
        radius: 3
        Label {
            id: value
            anchors.centerIn: parent
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: root.scope + ".zoomOut"
            Layout.preferredWidth: 24
            text: "-"
            onClicked: UiImageVision.zoom = 0.5
        }
        Slider {
            id: zoom
            objectName: root.scope + ".zoom"
            Layout.preferredWidth: 120
            from: 0.5
            to: 1.0
            Component.onCompleted: value = UiImageVision.zoom
            // Small movements are not passed back and forth between the two.
            onMoved: {
                if (Math.abs(value - UiImageVision.zoom) > 0.1)
                    UiImageVision.zoom = value
            }
            Connections {
                target: UiImageVision
                function onZoomChanged() {
                    if (Math.abs(zoom.value - UiImageVision.zoom) > 0.1)
                        zoom.value = UiImageVision.zoom
                }
            }
        }
        Button {
            objectName: root.scope + ".zoomIn"
            Layout.preferredWidth: 24
            text: "+"
            onClicked: UiImageVision.zoom = 1.0
        }
        Item { Layout.fillWidth: true }
        Label { text: qsTr("Exposure Time:") }
        SpinBox {
            objectName: root.scope + ".exTime"
            Layout.preferredWidth: 60
            from: 1
            to: 1000
            stepSize: 1
            editable: true
            value: Math.round(UiImageVision.exTime)
            onValueModified: UiImageVision.exTime = value
        }
        ComboBox {
            objectName: root.scope + ".snr"
            Layout.preferredWidth: 140
            enabled: root.idle
            model: root.sceneNames
            // The 3D-pin scene is not offered: it shows no entry.
            currentIndex: UiImageVision.snrName < root.sceneNames.length ? UiImageVision.snrName : -1
            onActivated: (index) => UiImageVision.snrUi(index)
        }
    }

    Row {
        spacing: 3
        // Asked for only when the hub has something new to show, and read off the
        // interface thread. Two images take turns: the new one is read into the hidden
        // one and shown once it is there, so the view never goes blank meanwhile.
        Item {
            id: live
            objectName: root.scope + ".image"
            width: 256
            height: 256
            property Image front: first
            readonly property Image back: front === first ? second : first

            function request() {
                back.source = "image://x/" + UiImageVision.liveSerial
            }
            function loaded(image) {
                if (image === back && image.status === Image.Ready)
                    front = image
            }

            Component.onCompleted: request()
            Connections {
                target: UiImageVision
                function onLiveChanged() {
                    live.request()
                }
            }
            Image {
                id: first
                anchors.fill: parent
                sourceSize: Qt.size(256, 256)
                cache: false
                asynchronous: true
                visible: live.front === first
                onStatusChanged: live.loaded(first)
            }
            Image {
                id: second
                anchors.fill: parent
                sourceSize: Qt.size(256, 256)
                cache: false
                asynchronous: true
                visible: live.front === second
                onStatusChanged: live.loaded(second)
            }
        }
        TemplView {
            objectName: root.scope + ".templ"
            width: 256
            height: 256
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 15

        RowLayout {
            Layout.fillWidth: true
            spacing: 15
            RowLayout {
                spacing: 5
                Label { text: "W" }
                TextField {
                    id: outerW
                    objectName: root.scope + ".outerW"
                    Layout.preferredWidth: 40
                    validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation }
                    text: UiImageVision.outer.width
                }
                Label { text: "mm" }
            }
            RowLayout {
                spacing: 5
                Label { text: "H" }
                TextField {
                    id: outerH
                    objectName: root.scope + ".outerH"
                    Layout.preferredWidth: 40
                    validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation }
                    text: UiImageVision.outer.height
                }
                Label { text: "mm" }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: root.scope + ".update"
                text: qsTr("Update")
                enabled: root.idle
                onClicked: {
                    const w = root.positive(outerW.text)
                    const h = root.positive(outerH.text)
                    if (Number.isNaN(w) || Number.isNaN(h))
                        console.warn("template size not updated, not a size:", outerW.text, outerH.text)
                    else
                        UiImageVision.outer = Qt.size(w, h)
                }
            }
            Button {
                objectName: root.scope + ".train"
                text: qsTr("Train")
                enabled: root.idle
                onClicked: UiImageVision.train()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 15
            RowLayout {
                spacing: 5
                Label { text: qsTr("Pix / mm") }
                TextField {
                    id: ppmm
                    objectName: root.scope + ".ppmm"
                    Layout.preferredWidth: 40
                    validator: DoubleValidator { bottom: 0; notation: DoubleValidator.StandardNotation }
                    text: UiImageVision.ppmm
                }
            }
            Button {
                objectName: root.scope + ".apply"
                text: qsTr("Apply")
                enabled: root.idle
                onClicked: {
                    const value = root.positive(ppmm.text)
                    if (Number.isNaN(value))
                        console.warn("pixels per millimetre not applied, not a scale:", ppmm.text)
                    else
                        UiImageVision.ppmm = value
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 15
            RowLayout {
                spacing: 5
                Label { text: "X" }
                ValueBox { valueName: root.scope + ".diffX"; text: UiImageVision.diffX.toFixed(2) }
            }
            RowLayout {
                spacing: 5
                Label { text: "Y" }
                ValueBox { valueName: root.scope + ".diffY"; text: UiImageVision.diffY.toFixed(2) }
            }
            RowLayout {
                spacing: 5
                Label { text: "A" }
                ValueBox { valueName: root.scope + ".diffA"; text: UiImageVision.diffA.toFixed(2) }
            }
            RowLayout {
                spacing: 5
                Label { text: "Q" }
                ValueBox {
                    implicitWidth: 60
                    valueName: root.scope + ".diffQ"
                    text: UiImageVision.diffQ.toFixed(4)
                }
            }
            RowLayout {
                spacing: 5
                Label { text: "R" }
                ValueBox {
                    implicitWidth: 20
                    valueName: root.scope + ".diffR"
                    text: String(UiImageVision.diffR).charAt(0)
                }
            }
            Button {
                objectName: root.scope + ".calc"
                text: qsTr("Calc")
                enabled: root.idle
                onClicked: UiImageVision.calcUi()
            }
            CheckBox {
                objectName: root.scope + ".realTime"
                text: qsTr("RT Calc")
                enabled: root.idle
                checked: false
                onClicked: UiImageVision.realTime = checked
            }
        }
    }
}
