import QtQuick

PlaceholderWindow {
    title: qsTr("Project")
}
