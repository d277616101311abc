import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The current project's counters, label and mode beside its configuration report.
GroupBox {
    id: root
    property alias name: title.name
    property alias pass: counters.pass
    property alias fail: counters.fail
    property alias uph: counters.uph
    property alias used: counters.used
    property alias ratio: counters.ratio
    property alias startAt: counters.startAt
    property alias stopAt: counters.stopAt
    property alias latestUpdateAt: counters.latestUpdateAt
    property alias lbl: lbl.text
    property alias mode: mode.text
    property alias confRep: confRep.text

    label: ScopeTitle {
        id: title
        x: root.leftPadding
        width: root.availableWidth
        scope: "project"
        caption: qsTr("Project")
    }

    RowLayout {
        anchors.fill: parent

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: false
            ScopeCounterRows {
                id: counters
                scope: "project"
            }
            GridLayout {
                columns: 2
                Label { Layout.preferredWidth: 60; text: qsTr("label") }
                Label { id: lbl; objectName: "project.lbl"; Layout.preferredWidth: 200 }
                Label { Layout.preferredWidth: 60; text: qsTr("mode") }
                Label { id: mode; objectName: "project.mode"; Layout.preferredWidth: 200 }
            }
        }
        ReportArea {
            id: confRep
            scope: "project"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitWidth: 300
            implicitHeight: 300
        }
    }
}
