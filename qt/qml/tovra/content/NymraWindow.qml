import QtQuick

PlaceholderWindow {
    title: qsTr("Nymra")
}
