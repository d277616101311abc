import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.settings
import tovra

// The pre-run verification: its six tolerances (kept between runs), an optional script
// and the messages of the run.
Pane {
    id: root
    anchors.fill: parent
    anchors.margins: 20

    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800

    AutoAuditOption {
        id: option
        objectName: "autoAudit.option"
        allowedDiffX: boxAllowedDiffX.value / 10
        allowedDiffY: boxAllowedDiffY.value / 10
        allowedDiffNozzle: boxAllowedDiffNozzle.value / 10
        heightingUpperZ: boxHeightingUpperZ.value / 10
        heightingLowerZ: boxHeightingLowerZ.value / 10
        allowedDiffZ: boxAllowedDiffZ.value / 10
    }

    Settings {
        property alias allowedDiffX: boxAllowedDiffX.value
        property alias allowedDiffY: boxAllowedDiffY.value
        property alias allowedDiffNozzle: boxAllowedDiffNozzle.value
        property alias heightingUpperZ: boxHeightingUpperZ.value
        property alias heightingLowerZ: boxHeightingLowerZ.value
        property alias allowedDiffZ: boxAllowedDiffZ.value
    }

    Connections {
        target: UiXRay
        function onNewInfo(msg) {
            messages.append(msg)
        }
    }

    // One tolerance in tenths of a millimetre, shown in millimetres.
    component Tolerance: RowLayout {
        property alias caption: caption.text
        property alias value: box.value
        property alias name: box.objectName
        Label {
            id: caption
            Layout.preferredWidth: 160
        }
        SpinBox {
            id: box
            // Each tolerance names its box through name; this only marks one that forgot.
            objectName: "autoAudit.tolerance"
            from: 0
            to: 100
            stepSize: 1
            editable: false
            value: 20
            textFromValue: (value, locale) => Number(value / 10).toLocaleString(locale, "f", 2)
        }
        Label { text: "mm" }
    }

    ColumnLayout {
        anchors.fill: parent

        ModeHeader {
            Layout.fillWidth: true
            text: qsTr("Machine pre-run verification.")
        }

        RowLayout {
            Layout.preferredHeight: 36
            spacing: 20
            Item { Layout.fillWidth: true }
            Button {
                objectName: "autoAudit.audit"
                text: qsTr("Audit")
                enabled: root.idle
                onClicked: {
                    messages.clear()
                    option.updated()
                    UiActiveObject.startAutoAuditUi()
                }
            }
            Button {
                objectName: "autoAudit.stop"
                text: qsTr("Stop")
                enabled: UiActiveObject.activeId > 800
                onClicked: UiActiveObject.stopUi()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                Layout.preferredWidth: 400
                Layout.maximumWidth: 400
                Layout.fillHeight: true
                Tolerance { id: boxAllowedDiffX; name: "autoAudit.allowedDiffX"; caption: qsTr("Allowed Diff X") }
                Tolerance { id: boxAllowedDiffY; name: "autoAudit.allowedDiffY"; caption: qsTr("Allowed Diff Y") }
                Tolerance {
                    id: boxAllowedDiffNozzle
                    name: "autoAudit.allowedDiffNozzle"
                    caption: qsTr("Allowed Diff Nozzle")
                }
                Tolerance {
                    id: boxHeightingUpperZ
                    name: "autoAudit.heightingUpperZ"
                    caption: qsTr("Heighting Z upper Gap")
                }
                Tolerance {
                    id: boxHeightingLowerZ
                    name: "autoAudit.heightingLowerZ"
                    caption: qsTr("Heighting Z lower Gap")
                }
                Tolerance { id: boxAllowedDiffZ; name: "autoAudit.allowedDiffZ"; caption: qsTr("Allowed Diff Z") }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    TextArea {
                        objectName: "autoAudit.script"
                        textFormat: TextEdit.RichText
                        background: Rectangle { color: "white" }
                        onTextChanged: option.script = getText(0, length)
                    }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    id: messages
                    objectName: "autoAudit.messages"
                    textFormat: TextEdit.RichText
                    readOnly: true
                    background: Rectangle { color: "white" }
                }
            }
        }
    }
}
