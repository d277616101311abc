import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import tovra

// The air-pressure height probe of one place: a warning first, then the probing and its
// result, which closes itself after five seconds. It listens for results only while shown.
Window {
    id: root
    objectName: "heightProbe"
    // "preparing", "probing", "pass" or "fail".
    property string state: "preparing"
    property string passText
    property string failText
    property int count: 5
    signal probeNow

    width: 600
    height: 480
    title: qsTr("Probing height")
    modality: Qt.NonModal
    color: Qt.lighter("grey", 1.5)

    readonly property int page: ["preparing", "probing", "pass", "fail"].indexOf(state)
    readonly property string warning: qsTr("Air pressure sensor is used to probe height. Sensing failure might cause machine damage. Do make sure that target position is OK.")

    onVisibleChanged: {
        state = "preparing"
        countDown.stop()
    }

    function finish(newState, text) {
        state = newState
        if (newState === "pass")
            passText = text
        else
            failText = text
        count = 5
        countDown.restart()
    }

    Connections {
        target: UiHead
        enabled: root.visible
        function onHeightPass(height) {
            console.info("height probe passed:", height)
            root.finish("pass", String(height))
        }
        function onHeightFail(failure) {
            console.warn("height probe failed:", failure)
            root.finish("fail", failure)
        }
    }

    Timer {
        id: countDown
        interval: 1000
        repeat: true
        onTriggered: {
            root.count -= 1
            if (root.count <= 0) {
                stop()
                root.visible = false
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            color: "black"
            radius: 5
            Label {
                objectName: "heightProbe.banner"
                anchors.centerIn: parent
                font.pixelSize: 48
                font.bold: true
                text: ["WARNING", "PROBING", "PASS", "FAILURE"][root.page]
                color: ["yellow", "yellow", "green", "red"][root.page]
            }
        }
        TextArea {
            objectName: "heightProbe.text"
            Layout.fillWidth: true
            Layout.fillHeight: true
            readOnly: true
            wrapMode: Text.Wrap
            font.pixelSize: 24
            textFormat: root.page === 3 ? TextEdit.RichText : TextEdit.PlainText
            text: root.page === 2 ? root.passText : root.page === 3 ? root.failText : root.warning
            background: Rectangle {
                radius: 10
                color: ["yellow", "yellow", "green", "red"][root.page]
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: root.page !== 1
            Button {
                objectName: root.page === 0 ? "heightProbe.cancel" : "heightProbe.close"
                text: root.page === 0 ? qsTr("Cancel") : qsTr("Close")
                onClicked: root.visible = false
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "heightProbe.probeNow"
                visible: root.page === 0
                text: qsTr("Probe Height Now")
                onClicked: {
                    root.state = "probing"
                    root.probeNow()
                }
            }
            Label {
                objectName: "heightProbe.countDown"
                visible: root.page >= 2
                text: qsTr("Close in ") + root.count + " s"
            }
        }
    }
}
