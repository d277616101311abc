import QtQuick

PlaceholderWindow {
    title: qsTr("Mapping")
}
