import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One socket of a programmer unit: use switch, risk, colour, counters and current part.
// A pure view: the page binds its properties and carries the switch into the socket.
GroupBox {
    id: root
    // Prefix of the objectNames ("<page>.device<n>.si<k>").
    property string scope: "socket"

    property alias socketName: use.text
    property alias isUsed: use.checked
    property alias socketRisk: risk.text
    property alias socketColor: mark.color
    property alias socketPass: pass.text
    property alias socketFail: fail.text
    property alias socketCode: code.text
    property alias socketPid: pid.text
    property alias socketFir: fir.text

    implicitWidth: 80
    implicitHeight: 80
    padding: 4

    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        spacing: 2
        CheckBox {
            id: use
            objectName: root.scope + ".isUsed"
            padding: 2
            spacing: 2
            checked: true
            text: "Sx"
        }
        Item { Layout.fillWidth: true }
        Label {
            id: risk
            objectName: root.scope + ".risk"
            text: "="
        }
        Rectangle {
            id: mark
            objectName: root.scope + ".color"
            implicitWidth: 7
            implicitHeight: 15
            radius: 4
            color: "red"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                id: pass
                objectName: root.scope + ".pass"
                color: "green"
                text: "10000"
            }
            Label {
                id: fail
                objectName: root.scope + ".fail"
                color: "red"
                text: "10"
            }
            Item { Layout.fillWidth: true }
            Label {
                id: code
                objectName: root.scope + ".code"
                text: "4"
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                id: pid
                objectName: root.scope + ".pid"
                text: "44444"
            }
            Item { Layout.fillWidth: true }
            Label {
                id: fir
                objectName: root.scope + ".fir"
                color: "red"
                text: "1"
            }
        }
    }
}
