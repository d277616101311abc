import QtQuick

PlaceholderWindow {
    title: qsTr("Session Report")
}
