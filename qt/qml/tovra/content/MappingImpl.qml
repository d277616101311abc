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
    // The folder a dialog showed tells a full path typed into its name field from the
    // folder it was glued onto.
    function saveTo(file) {
        map.saveUi(String(file), String(saveDialog.currentFolder))
    }
    function loadFrom(file) {
        map.loadUi(String(file), String(loadDialog.currentFolder))
    }

    // The program's one map: made by the first generation or load, kept while the window
    // is hidden, so showing the window costs nothing.
    Mapper {
        id: map
        objectName: "mapping.map"
        anchors.centerIn: parent
    }
    Label {
        objectName: "mapping.empty"
        anchors.centerIn: map
        width: map.width - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: !map.hasMap && map.task !== Mapper.Loading
        text: qsTr("No map yet: Gen maps the work area with the upper camera, load opens a saved map.")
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
            onClicked: {
                loadDialog.currentFolder = map.filesFolder()
                loadDialog.open()
            }
        }
        Button {
            objectName: "mapping.save"
            text: qsTr("Save")
            enabled: !map.isBusy
            onClicked: {
                // The dialog Qt draws enables its save button only while it holds a name,
                // and takes a name typed over this one when the field is left (Enter, or
                // the click on that button).
                saveDialog.currentFolder = map.filesFolder()
                saveDialog.selectedFile = saveDialog.currentFolder + "/map.jpeg"
                saveDialog.open()
            }
        }
    }

    // Return in the save dialog's name field saves, as the platform's dialogs do: the
    // dialog Qt draws would only take the name. The field is the dialog's own, known by its
    // name; its own Return is listened to, since a shortcut of this window would also need
    // the window to be the platform's focus window.
    Connections {
        target: saveDialog.visible && root.Window.activeFocusItem !== null
                && root.Window.activeFocusItem.objectName === "fileNameTextField"
                ? root.Window.activeFocusItem : null
        ignoreUnknownSignals: true
        function onAccepted() {
            // What the dialog does with the name when the field is left.
            root.Window.activeFocusItem.editingFinished()
            saveDialog.accept()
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
        nameFilters: [qsTr("JPEG files (*.jpeg)")]
        onAccepted: root.saveTo(selectedFile)
    }
    FileDialog {
        id: loadDialog
        objectName: "mapping.loadDialog"
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("JPEG files (*.jpeg)")]
        onAccepted: root.loadFrom(selectedFile)
    }
}
