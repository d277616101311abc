import QtQuick

PlaceholderWindow {
    title: qsTr("AutoTest")
}
