import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import tovra

// One stored match, or a whole collection of them, replayed with its figures.
Pane {
    id: root

    readonly property bool running: proc.running

    // Where the accepted folder of a "Browse ..." dialog goes.
    function chooseCollection(folder) {
        proc.collectionFolder = urlToPath(folder)
    }
    function chooseSingle(folder) {
        proc.folder = urlToPath(folder)
    }
    function urlToPath(folder) {
        const text = String(folder)
        return text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : text
    }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Label {
                Layout.fillWidth: true
                text: proc.collectionFolder
            }
            Button {
                objectName: "imageProc.collectionBrowse"
                text: qsTr("Browse ...")
                onClicked: {
                    collectionDialog.currentFolder = proc.dialogFolder(proc.collectionFolder)
                    collectionDialog.open()
                }
            }
            Button {
                objectName: "imageProc.collectionProc"
                text: qsTr("Proc")
                enabled: !proc.running
                onClicked: proc.calcCollection(proc.collectionFolder)
            }
            Button {
                objectName: "imageProc.halt"
                text: qsTr("Halt")
                enabled: proc.running
                onClicked: proc.halt()
            }
        }
        RowLayout {
            Label {
                Layout.fillWidth: true
                text: proc.folder
            }
            Button {
                objectName: "imageProc.singleBrowse"
                text: qsTr("Browse ...")
                onClicked: {
                    singleDialog.currentFolder = proc.dialogFolder(proc.folder)
                    singleDialog.open()
                }
            }
            Button {
                objectName: "imageProc.singleProc"
                text: qsTr("Proc")
                enabled: !proc.running
                onClicked: proc.calcFolder(proc.folder)
            }
        }
        // Why the last Proc showed nothing new: the picture and figures stay as they were.
        Label {
            objectName: "imageProc.problem"
            Layout.fillWidth: true
            visible: text !== ""
            color: "#b00000"
            wrapMode: Text.Wrap
            text: proc.problem
        }
        ImageProc {
            id: proc
            objectName: "imageProc.proc"
            Layout.fillWidth: true
            Layout.preferredHeight: 512
            // The vision log's folders, where each match it recorded has a folder of its own.
            collectionFolder: UiMachine.pathLib + "/cv"
            folder: UiMachine.pathLib + "/cv/1744273680198"
        }
        Row {
            spacing: 10
            Label { text: proc.diffX }
            Label { text: proc.diffY }
            Label { text: proc.diffA }
            Label { text: proc.diffQ }
            Label { text: proc.diffR }
            Label { text: proc.time }
        }
        Item {
            Layout.fillHeight: true
        }
    }

    FolderDialog {
        id: collectionDialog
        objectName: "imageProc.collectionDialog"
        onAccepted: root.chooseCollection(selectedFolder)
    }
    FolderDialog {
        id: singleDialog
        objectName: "imageProc.singleDialog"
        onAccepted: root.chooseSingle(selectedFolder)
    }
}
