import QtQuick

PlaceholderWindow {
    title: qsTr("Cpk")
}
