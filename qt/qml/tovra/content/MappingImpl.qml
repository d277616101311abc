import QtCore
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import tovra

// The map element with its generation, and its picture saved to or loaded from a file.
Item {
    id: root

    readonly property bool busy: map.isBusy
    // The generation moves the camera over the whole work area.
    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800

    // Where the accepted files of the dialogs go: a file URL, or the plain path the dialog
    // answers for a typed name.
    function saveTo(file) {
        map.saveUi(String(file))
    }
    function loadFrom(file) {
        map.loadUi(String(file))
    }

    Mapper {
        id: map
        objectName: "mapping.map"
        anchors.centerIn: parent
    }

    // The file of a map is over half a gigabyte: its writing and reading take seconds.
    Row {
        objectName: "mapping.work"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        spacing: 6
        visible: map.task === Mapper.Saving || map.task === Mapper.Loading
        BusyIndicator {
            implicitWidth: 32
            implicitHeight: 32
            running: parent.visible
        }
        Label {
            objectName: "mapping.workText"
            anchors.verticalCenter: parent.verticalCenter
            text: map.task === Mapper.Saving ? qsTr("Saving the map...") : qsTr("Loading the map...")
        }
    }

    Row {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        Button {
            objectName: "mapping.gen"
            text: qsTr("Gen")
            enabled: !map.isBusy && root.idle
            onClicked: map.genUi()
        }
        Button {
            objectName: "mapping.load"
            text: qsTr("load")
            enabled: !map.isBusy
            onClicked: loadDialog.open()
        }
        Button {
            objectName: "mapping.save"
            text: qsTr("Save")
            enabled: !map.isBusy
            onClicked: {
                // The dialog Qt draws enables its save button only while it holds a name,
                // and takes a name typed over this one when the field is left (Enter, or
                // the click on that button).
                saveDialog.selectedFile = saveDialog.currentFolder + "/map.jpeg"
                saveDialog.open()
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "mapping.saveDialog"
        fileMode: FileDialog.SaveFile
        // The dialog Qt draws offers "Open" unless told; a name typed without a suffix
        // gets the one of the filter.
        acceptLabel: qsTr("Save")
        defaultSuffix: "jpeg"
        nameFilters: ["JPEG files (*.jpeg)"]
        currentFolder: StandardPaths.standardLocations(StandardPaths.PicturesLocation)[0]
        onAccepted: root.saveTo(selectedFile)
    }
    FileDialog {
        id: loadDialog
        objectName: "mapping.loadDialog"
        fileMode: FileDialog.OpenFile
        nameFilters: ["JPEG files (*.jpeg)"]
        currentFolder: StandardPaths.standardLocations(StandardPaths.PicturesLocation)[0]
        onAccepted: root.loadFrom(selectedFile)
    }
}
