import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("Session Report")
    content: SessionReportImpl {}
}
