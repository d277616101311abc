import QtQuick

PlaceholderWindow {
    title: qsTr("Job Report")
}
