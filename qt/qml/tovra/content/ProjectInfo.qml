import QtQuick
import QtQuick.Controls
import tovra

// The loaded project's configuration report as the programmer units gave it: read-only,
// but selectable and copyable.
GroupBox {
    id: root
    // Prefix of the objectNames: the page or window that places it.
    property string scope: "projectInfo"

    title: qsTr("Configuration")

    ScrollView {
        implicitWidth: 300
        implicitHeight: 300
        clip: true
        Pane {
            implicitWidth: 480
            implicitHeight: 480
            padding: 0
            ReportArea {
                anchors.fill: parent
                scope: root.scope
                text: UiProject.confRep
            }
        }
    }
}
