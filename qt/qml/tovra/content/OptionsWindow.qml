import QtQuick

PlaceholderWindow {
    title: qsTr("Options")
}
