import QtQuick
import QtQuick.Controls

// Still to come.
Label {
    property int activeId
    property var tray
    text: "PosTrayPage.qml"
}
