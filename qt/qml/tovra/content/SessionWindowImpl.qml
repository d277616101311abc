import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The counters of the current production run.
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

    label: ScopeTitle {
        id: title
        x: root.leftPadding
        width: root.availableWidth
        scope: "session"
        caption: qsTr("Session")
    }

    ColumnLayout {
        anchors.fill: parent
        ScopeCounterRows {
            id: counters
            Layout.alignment: Qt.AlignTop
            scope: "session"
            showUpdated: false
        }
        Item { Layout.fillHeight: true }
    }
}
