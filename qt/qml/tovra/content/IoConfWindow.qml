import QtQuick

PlaceholderWindow {
    title: qsTr("IoConf")
}
