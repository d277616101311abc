import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The production page: the run's buttons and options, the camera, the media, the
// counters, the project's report and the programmer units. It keeps no state: every
// control shows and writes a machine object.
Pane {
    id: root
    implicitWidth: 1280
    implicitHeight: 1024

    Column {
        id: left
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 6
        spacing: 3
        VisionComp {
            scope: "autoProg"
        }
    }

    Column {
        id: right
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        spacing: 3
        Row {
            spacing: 3
            Counters {
                anchors.top: parent.top
                scope: "autoProg.counters"
            }
            ProjectInfo {
                anchors.top: parent.top
                scope: "autoProg.projectInfo"
            }
        }
    }
}
