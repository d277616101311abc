import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("Parcels Report")
    content: ParcelsReportImpl {}
}
