import QtQuick

PlaceholderWindow {
    title: qsTr("OnTheFly")
}
