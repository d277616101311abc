import QtQuick

PlaceholderWindow {
    title: qsTr("ImageProc")
}
