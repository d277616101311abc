import QtQuick

PlaceholderWindow {
    title: qsTr("Accounts Management")
}
