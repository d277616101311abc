import QtQuick

PlaceholderPage {
    title: qsTr("Converting")
}
