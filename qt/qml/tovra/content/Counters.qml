import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra
import "utils.mjs" as Utils

// The running job's and session's counters.
ColumnLayout {
    id: root
    // Prefix of the objectNames: the page or window that places it.
    property string scope: "counters"

    implicitWidth: 160
    implicitHeight: 340
    spacing: 0

    component Row2: RowLayout {
        property alias label: left.text
        property alias value: right.text
        property alias valueName: right.objectName
        Layout.fillWidth: true
        Label { id: left }
        Item { Layout.fillWidth: true }
        Label { id: right; horizontalAlignment: Text.AlignRight }
    }

    GroupBox {
        Layout.preferredWidth: 160
        Layout.preferredHeight: 160
        padding: 6
        ColumnLayout {
            anchors.fill: parent
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Label { text: qsTr("Job"); font.bold: true }
                Label {
                    objectName: root.scope + ".job.name"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideLeft
                    text: UiJob.name
                }
            }
            Row2 { label: qsTr("quantity"); valueName: root.scope + ".job.qty"; value: UiJob.qty }
            Row2 { label: qsTr("pass"); valueName: root.scope + ".job.pass"; value: UiJob.pass }
            Row2 { label: qsTr("fail"); valueName: root.scope + ".job.fail"; value: UiJob.fail }
            Row2 { label: qsTr("uph"); valueName: root.scope + ".job.uph"; value: UiJob.uph }
            Row2 { label: qsTr("used"); valueName: root.scope + ".job.used"; value: Utils.formatDuration(UiJob.used) }
            Item { Layout.fillHeight: true }
        }
    }
    Item { Layout.fillHeight: true }
    GroupBox {
        Layout.preferredWidth: 160
        Layout.preferredHeight: 160
        padding: 6
        ColumnLayout {
            anchors.fill: parent
            spacing: 2
            // The session's name is its start time: beside the caption it would lose its
            // date, on a line of its own it fits the box.
            Label { text: qsTr("Session"); font.bold: true }
            Label {
                objectName: root.scope + ".session.name"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideLeft
                text: UiSession.name
            }
            Row2 { label: qsTr("pass"); valueName: root.scope + ".session.pass"; value: UiSession.pass }
            Row2 { label: qsTr("fail"); valueName: root.scope + ".session.fail"; value: UiSession.fail }
            Row2 { label: qsTr("uph"); valueName: root.scope + ".session.uph"; value: UiSession.uph }
            Row2 { label: qsTr("used"); valueName: root.scope + ".session.used"; value: Utils.formatDuration(UiSession.used) }
            Item { Layout.fillHeight: true }
        }
    }
}
