import QtQuick

PlaceholderWindow {
    title: qsTr("Adlink")
}
