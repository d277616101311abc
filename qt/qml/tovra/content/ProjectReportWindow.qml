import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("Project Report")
    content: ProjectReportImpl {}
}
