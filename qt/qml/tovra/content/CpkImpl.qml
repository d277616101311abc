import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import tovra

// The samples of the CPK sampler, newest first, and its runs.
Rectangle {
    id: root

    // The samples move the camera: never in the middle of another run.
    readonly property int activeId: UiActiveObject.activeId
    readonly property bool idle: activeId >= 0 && activeId < 800

    // Where the accepted file of the export dialog goes; the folder it showed tells a
    // full path typed into its name field from the folder it was glued onto.
    function exportTo(file) {
        UiDataCpkModel.exportUi(String(file), String(exportDialog.currentFolder))
    }

    // Off the window's edges as the list below is: the count at the left stays whole.
    RowLayout {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 5
        Label {
            objectName: "cpk.index"
            Layout.preferredWidth: 36
            text: UiDataCpkModel.index
        }
        Button {
            objectName: "cpk.single"
            text: qsTr("Single")
            enabled: root.idle
            onClicked: UiDataCpkModel.singleUi()
        }
        SpinBox {
            id: count
            objectName: "cpk.count"
            from: 0
            to: 1000
            value: 1000
            editable: true
        }
        Button {
            objectName: "cpk.start"
            text: qsTr("Start")
            enabled: root.idle
            onClicked: {
                UiDataCpkModel.idxMax = count.value
                UiDataCpkModel.startUi()
            }
        }
        Button {
            objectName: "cpk.stop"
            text: qsTr("Stop")
            enabled: root.activeId >= 800
            onClicked: UiDataCpkModel.stopUi()
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "cpk.export"
            text: qsTr("Export")
            onClicked: {
                // A name to start from, as the map's save: the dialog Qt draws enables its
                // button only while it holds one, and takes a typed name when the field is left.
                exportDialog.currentFolder = UiDataCpkModel.filesFolder()
                exportDialog.selectedFile = exportDialog.currentFolder + "/cpk.csv"
                exportDialog.open()
            }
        }
    }

    // Below the row, whatever height its buttons have in the interface's language.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 10
        color: "#c2a8a8"
        ListView {
            objectName: "cpk.list"
            anchors.fill: parent
            clip: true
            model: UiDataCpkModel
            ScrollBar.vertical: ScrollBar {}
            delegate: Row {
                required property int idx
                required property int dx
                required property int dy
                required property var ts
                required property bool ok
                spacing: 36
                Label { text: idx }
                Label { text: dx; visible: ok }
                Label { text: dy; visible: ok }
                // In place of both offsets: a failed match measured nothing.
                Label {
                    objectName: "cpk.failed" + idx
                    visible: !ok
                    color: "#b00000"
                    text: qsTr("no match")
                }
                Label { text: ts }
            }
        }
    }

    FileDialog {
        id: exportDialog
        objectName: "cpk.exportDialog"
        fileMode: FileDialog.SaveFile
        acceptLabel: qsTr("Export")
        defaultSuffix: "csv"
        nameFilters: ["csv files (*.csv)"]
        onAccepted: root.exportTo(selectedFile)
    }
}
