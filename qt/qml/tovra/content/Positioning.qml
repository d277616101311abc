import QtQuick

PlaceholderPage {
    title: qsTr("Positioning")
}
