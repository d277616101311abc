import QtQuick

PlaceholderPage {
    title: qsTr("Programming")
}
