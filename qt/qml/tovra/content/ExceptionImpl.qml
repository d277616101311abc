import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "utils.mjs" as Utils

// The error list, newest first; the newest is highlighted, red, or green for the code
// that reports a normal end.
Rectangle {
    id: root
    property alias exceptions: listView.model
    property int green_code_id: -1
    property alias btnClear: btnClear
    property alias listView: listView
    signal clear
    signal close

    implicitWidth: 800
    implicitHeight: 400
    color: "#c2a8a8"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10

        ListView {
            id: listView
            objectName: "exception.list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 5
            // Every row wraps within the view: nothing to scroll sideways.
            flickableDirection: Flickable.VerticalFlick
            // A message longer than the view says what to do at its end: the bar stays in
            // sight whenever there is more below or above, not only while it is moved.
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                objectName: "exception.scrollBar"
                policy: listView.contentHeight > listView.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            onCountChanged: currentIndex = 0

            delegate: Column {
                id: row
                required property int index
                required property int error
                required property string code
                required property string brief
                required property string attached
                required property var time
                readonly property bool current: ListView.isCurrentItem

                // Clear of the bar, which would cover the detail switch.
                width: ListView.view.width - (scrollBar.policy === ScrollBar.AlwaysOn ? scrollBar.width : 0)
                Rectangle {
                    width: parent.width
                    height: 1
                    color: "black"
                }
                Item {
                    width: parent.width
                    height: message.height
                    TextArea {
                        id: message
                        objectName: "exception.row" + row.index + ".brief"
                        width: parent.width - details.width
                        readOnly: true
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.family: "Encode Sans"
                        font.pointSize: 36
                        text: row.brief
                        background: null
                        color: row.current ? (row.error === root.green_code_id ? "green" : "red") : "lightgrey"
                    }
                    Switch {
                        id: details
                        objectName: "exception.row" + row.index + ".details"
                        anchors.top: parent.top
                        anchors.right: parent.right
                    }
                }
                Label {
                    objectName: "exception.row" + row.index + ".detail"
                    width: parent.width
                    wrapMode: Text.Wrap
                    visible: details.checked
                    text: "[" + row.error + "] ( " + row.code + " ) " + Utils.formatLocaleDateTime(row.time, Qt.locale())
                }
                Pane {
                    visible: details.checked
                    width: parent.width
                    TextArea {
                        objectName: "exception.row" + row.index + ".attached"
                        width: parent.width
                        readOnly: true
                        wrapMode: Text.Wrap
                        text: row.attached
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                id: btnClear
                objectName: "exception.btnClear"
                text: qsTr("Clear")
                onClicked: root.clear()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "exception.btnClose"
                text: qsTr("Close")
                onClicked: root.close()
            }
        }
    }
}
