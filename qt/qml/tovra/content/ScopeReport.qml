import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra
import "utils.mjs" as Utils

// The stored records of one production scope, newest update first: one box a record with
// its counts, and behind its switch the per-unit counters and a configuration. The rows
// are read once, when their boxes are built.
Rectangle {
    id: root
    // The objectName scope ("jobReport", ...).
    property string scope
    property QtObject reportModel
    // The job report's form: start and stop captions, the quantity in the locale's form.
    property bool jobStyle: false
    // The configuration panel shows the configuration of the row's project, else its own.
    property bool lookUpProject: false
    property int confHeight: 360
    // One for every row.
    readonly property QtObject projects: lookUpProject ? projectsComponent.createObject(root) : null

    anchors.fill: parent
    anchors.margins: 10
    color: "#c2a8a8"

    Component {
        id: projectsComponent
        DataProjectReportModel {}
    }

    function cell(row, column) {
        return reportModel.data(reportModel.index(row, column))
    }

    // Column 2 of the first stored project named by the row's configuration; "404" when it
    // names none, nothing when no such project is stored.
    function projectConfOf(confText) {
        const conf = Utils.jsonObjectOf(confText, root.scope + " configuration")
        if (conf === null)
            return String(confText)
        if (!("project" in conf))
            return "404"
        projects.name = String(conf.project)
        return projects.rowCount() > 0 ? String(projects.data(projects.index(0, 2))) : ""
    }

    function rowOf(row) {
        const counterText = cell(row, 5)
        const counter = Utils.jsonObjectOf(counterText, root.scope + " counter")
        const confText = cell(row, 2)
        return {
            "name": cell(row, 0),
            "qty": cell(row, 3),
            "isTotal": cell(row, 4),
            "pass": cell(row, 6),
            "fail": cell(row, 7),
            "used": cell(row, 8),
            "startAt": cell(row, 10),
            "stopAt": cell(row, 11),
            "counterLines": counter === null ? String(counterText) : Utils.counterLines(counter),
            "conf": lookUpProject ? projectConfOf(confText) : String(confText)
        }
    }

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    ListView {
        id: list
        objectName: root.scope + ".list"
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        spacing: 6
        model: root.reportModel
        ScrollBar.vertical: ScrollBar {}

        delegate: GroupBox {
            id: box
            required property int index
            readonly property var cells: root.rowOf(index)
            width: ListView.view.width

            label: RowLayout {
                x: box.leftPadding
                width: box.availableWidth
                Label {
                    font.bold: true
                    text: root.textOf(box.cells.name)
                }
                Item { Layout.fillWidth: true }
                Label {
                    visible: root.jobStyle
                    text: qsTr("Start At:")
                }
                Frame {
                    visible: root.jobStyle
                    padding: 2
                    Label { text: Utils.formatSeconds(box.cells.startAt) }
                }
                Item {
                    visible: root.jobStyle
                    implicitWidth: 10
                }
                Label {
                    visible: root.jobStyle
                    text: qsTr("Stop At:")
                }
                Frame {
                    visible: root.jobStyle
                    padding: 2
                    Label { text: Utils.formatSeconds(box.cells.stopAt) }
                }
                Label {
                    visible: !root.jobStyle
                    text: box.cells.startAt === undefined ? "" : Utils.formatLocaleDateTime(new Date(Number(box.cells.startAt) * 1000), Qt.locale())
                }
            }

            ColumnLayout {
                width: box.availableWidth
                RowLayout {
                    spacing: root.jobStyle ? 6 : 5
                    Label { text: qsTr("Quantity") }
                    Label {
                        objectName: root.scope + ".row" + box.index + ".qty"
                        Layout.preferredWidth: 72
                        text: root.jobStyle ? Number(box.cells.qty).toLocaleString(Qt.locale(), "f", 0)
                                            : root.textOf(box.cells.qty)
                    }
                    Label { text: qsTr("IsTotal") }
                    Label {
                        Layout.preferredWidth: 36
                        text: box.cells.isTotal ? "1" : "0"
                    }
                    Label { text: qsTr("Pass") }
                    Label {
                        Layout.preferredWidth: 72
                        text: root.textOf(box.cells.pass)
                    }
                    Label { text: qsTr("Fail") }
                    Label {
                        Layout.preferredWidth: 72
                        text: root.textOf(box.cells.fail)
                    }
                    Label { text: qsTr("Used") }
                    Label {
                        Layout.preferredWidth: 72
                        text: root.textOf(box.cells.used) + " (s)"
                    }
                    Item { Layout.fillWidth: true }
                    Switch {
                        id: details
                        objectName: root.scope + ".row" + box.index + ".switch"
                    }
                }
                Rectangle {
                    visible: details.checked
                    Layout.fillWidth: true
                    Layout.preferredHeight: 150
                    color: "#d1a1d1"
                    radius: 10
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 4
                        TextArea {
                            objectName: root.scope + ".row" + box.index + ".counter"
                            readonly property string lines: box.cells.counterLines
                            textFormat: TextEdit.RichText
                            text: lines
                        }
                    }
                }
                Rectangle {
                    visible: details.checked
                    Layout.fillWidth: true
                    Layout.preferredHeight: root.confHeight
                    color: "#d1a1d1"
                    radius: 10
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 4
                        TextArea {
                            objectName: root.scope + ".row" + box.index + ".conf"
                            textFormat: TextEdit.PlainText
                            text: box.cells.conf
                        }
                    }
                }
            }
        }
    }
}
