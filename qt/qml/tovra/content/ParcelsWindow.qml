import QtQuick

PlaceholderWindow {
    title: qsTr("Active Parcels")
}
