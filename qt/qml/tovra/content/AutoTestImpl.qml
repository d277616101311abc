import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings
import tovra

// The self-test: the operator's script (kept between runs), its counter, the time since
// the run began and the lines the script reports.
Pane {
    id: root
    anchors.fill: parent
    anchors.margins: 20

    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800
    // When the elapsed time counts from: the last "Test", else the content's creation.
    property double startedAt: Date.now()

    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value
    }
    function elapsedText(ms) {
        const seconds = Math.floor(ms / 1000)
        return twoDigits(Math.floor(seconds / 3600)) + ":" + twoDigits(Math.floor(seconds / 60) % 60) + ":"
                + twoDigits(seconds % 60)
    }
    // A line that begins with a carriage return rewrites the last line in place.
    function report(msg) {
        if (msg.startsWith("\r")) {
            const lines = messages.text.split("\n")
            lines[lines.length - 1] = msg.slice(1)
            messages.text = lines.join("\n")
        } else {
            messages.insert(messages.length, (messages.length > 0 ? "\n" : "") + msg)
        }
    }

    AutoTestOption {
        id: option
        objectName: "autoTest.option"
        script: scriptArea.text
        onSettingsChanged: store.counter = read("counter")
    }

    Settings {
        id: store
        property string counter: "0"
        property alias js: scriptArea.text
        Component.onCompleted: option.write("counter", counter)
    }

    Connections {
        target: UiXRay
        function onNewInfo(msg) {
            root.report(msg)
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: UiActiveObject.activeId > 900
        onTriggered: elapsed.text = root.elapsedText(Date.now() - root.startedAt)
    }

    ColumnLayout {
        anchors.fill: parent

        ModeHeader {
            Layout.fillWidth: true
            text: qsTr("Machine Test.")
        }

        RowLayout {
            Layout.preferredHeight: 36
            spacing: 20
            Label { text: qsTr("Counter") }
            TextField {
                objectName: "autoTest.counter"
                readOnly: true
                text: option.settings["counter"] === undefined ? "" : String(option.settings["counter"])
            }
            Button {
                objectName: "autoTest.reset"
                text: qsTr("Reset")
                enabled: root.idle
                onClicked: option.write("counter", 0)
            }
            Label { text: qsTr("Elapsed") }
            TextField {
                id: elapsed
                objectName: "autoTest.elapsed"
                readOnly: true
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "autoTest.test"
                text: qsTr("Test")
                enabled: root.idle
                onClicked: {
                    messages.clear()
                    root.startedAt = Date.now()
                    option.updated()
                    UiActiveObject.startAutoTestUi()
                }
            }
            Button {
                objectName: "autoTest.stop"
                text: qsTr("Stop")
                enabled: UiActiveObject.activeId > 800
                onClicked: UiActiveObject.stopUi()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollView {
                Layout.preferredWidth: 400
                Layout.fillHeight: true
                TextArea {
                    id: scriptArea
                    objectName: "autoTest.script"
                    textFormat: TextEdit.PlainText
                    background: Rectangle { color: "white" }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    id: messages
                    objectName: "autoTest.messages"
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    background: Rectangle { color: "white" }
                }
            }
        }
    }
}
