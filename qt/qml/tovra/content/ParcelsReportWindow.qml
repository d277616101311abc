import QtQuick

PlaceholderWindow {
    title: qsTr("Parcels Report")
}
