import QtQuick

PlaceholderWindow {
    title: qsTr("Project Report")
}
