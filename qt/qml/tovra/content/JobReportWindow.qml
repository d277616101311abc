import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("Job Report")
    content: JobReportImpl {}
}
