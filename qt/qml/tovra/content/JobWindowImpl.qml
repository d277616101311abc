import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The current job's counters and the form that opens a new job; on the right the reel
// records, shown only to the end user who feeds reels.
GroupBox {
    id: root
    property alias name: name.text
    property alias pass: counters.pass
    property alias fail: counters.fail
    property alias uph: counters.uph
    property alias used: counters.used
    property alias ratio: counters.ratio
    property alias startAt: counters.startAt
    property alias stopAt: counters.stopAt
    property alias latestUpdateAt: counters.latestUpdateAt
    property alias qty: qty.text
    property alias isTotal: isTotal.checked
    property alias newName: newName.text
    property alias newQty: newQty.text
    property alias newIsTotal: newIsTotal.checked
    property alias zeziz: reels.shown

    signal update(string name, int qty, bool isTotal)
    signal updateAndClose(string name, int qty, bool isTotal)

    // A number too large for the quantity never gets past the validator.
    readonly property bool formFilled: newName.text.length > 0 && newQty.text.length > 0 && newQty.acceptableInput

    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        Label { text: qsTr("Job") }
        Item { Layout.fillWidth: true }
        Label {
            Layout.preferredWidth: 60
            horizontalAlignment: Text.AlignRight
            text: qsTr("Name")
        }
        TextField {
            id: newName
            objectName: "job.newName"
            Layout.preferredWidth: 120
        }
        Label {
            Layout.preferredWidth: 60
            horizontalAlignment: Text.AlignRight
            text: qsTr("Quantity")
        }
        TextField {
            id: newQty
            objectName: "job.newQty"
            Layout.preferredWidth: 60
            validator: IntValidator { bottom: 0 }
        }
        CheckBox {
            id: newIsTotal
            objectName: "job.newIsTotal"
            Layout.preferredWidth: 160
            text: qsTr("IsTotal")
        }
        Button {
            objectName: "job.update"
            text: qsTr("Update")
            enabled: root.formFilled
            onClicked: root.update(newName.text, parseInt(newQty.text), newIsTotal.checked)
        }
        Button {
            objectName: "job.updateAndClose"
            text: qsTr("Update && Close")
            enabled: root.formFilled
            onClicked: root.updateAndClose(newName.text, parseInt(newQty.text), newIsTotal.checked)
        }
    }

    RowLayout {
        anchors.fill: parent

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: false
            GridLayout {
                columns: 2
                Label { Layout.preferredWidth: 60; text: qsTr("Name") }
                Label { id: name; objectName: "job.name"; Layout.preferredWidth: 160; elide: Text.ElideRight }
            }
            ScopeCounterRows {
                id: counters
                scope: "job"
                valueWidth: 160
            }
            GridLayout {
                columns: 2
                Label { Layout.preferredWidth: 60; text: qsTr("Quantity") }
                TextField { id: qty; objectName: "job.qty"; Layout.preferredWidth: 160; readOnly: true }
            }
            CheckBox {
                id: isTotal
                objectName: "job.isTotal"
                Layout.preferredWidth: 160
                enabled: false
                text: qsTr("IsTotal")
            }
            ProjectInfo {
                scope: "job.projectInfo"
            }
        }

        ZezizReels {
            id: reels
            objectName: "job.reels"
            Layout.fillWidth: true
            Layout.fillHeight: true
            job: newName.text
        }
    }
}
