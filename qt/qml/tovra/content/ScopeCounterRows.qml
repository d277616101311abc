import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "utils.mjs" as Utils

// The counter rows the job, project and session windows share: a caption of 60 pixels,
// then the value.
GridLayout {
    id: root
    // Prefix of the values' objectNames: the window that places them.
    property string scope
    property int valueWidth: 200
    property bool showUpdated: true
    property alias pass: pass.text
    property alias fail: fail.text
    property int used: 0
    property alias uph: uph.text
    property alias ratio: ratio.text
    property alias startAt: startAt.text
    property alias stopAt: stopAt.text
    property alias latestUpdateAt: latestUpdateAt.text

    columns: 2
    Label { Layout.preferredWidth: 60; text: qsTr("Pass") }
    Label { id: pass; objectName: root.scope + ".pass"; Layout.preferredWidth: root.valueWidth }
    Label { Layout.preferredWidth: 60; text: qsTr("Fail") }
    Label { id: fail; objectName: root.scope + ".fail"; Layout.preferredWidth: root.valueWidth }
    Label { Layout.preferredWidth: 60; text: qsTr("Used") }
    Label {
        objectName: root.scope + ".used"
        Layout.preferredWidth: root.valueWidth
        text: Utils.formatDuration(root.used)
    }
    Label { Layout.preferredWidth: 60; text: qsTr("UPH") }
    Label { id: uph; objectName: root.scope + ".uph"; Layout.preferredWidth: root.valueWidth }
    Label { Layout.preferredWidth: 60; text: qsTr("Ratio") }
    Label { id: ratio; objectName: root.scope + ".ratio"; Layout.preferredWidth: root.valueWidth }
    Label { Layout.preferredWidth: 60; text: qsTr("start") }
    Label { id: startAt; objectName: root.scope + ".startAt"; Layout.preferredWidth: root.valueWidth }
    Label { Layout.preferredWidth: 60; text: qsTr("stop") }
    Label { id: stopAt; objectName: root.scope + ".stopAt"; Layout.preferredWidth: root.valueWidth }
    Label { Layout.preferredWidth: 60; text: qsTr("updated"); visible: root.showUpdated }
    Label {
        id: latestUpdateAt
        objectName: root.scope + ".latestUpdateAt"
        Layout.preferredWidth: root.valueWidth
        visible: root.showUpdated
    }
}
