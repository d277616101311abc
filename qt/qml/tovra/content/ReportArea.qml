import QtQuick
import QtQuick.Controls

// A configuration report: read-only, but selectable and copyable from its context menu
// (right click, or press and hold).
TextArea {
    id: root
    // Prefix of the objectNames: the page or window that places it.
    property string scope

    objectName: root.scope + ".confRep"
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    wrapMode: TextEdit.Wrap
    background: Rectangle {
        color: "#e5cbc9"
        border.color: "#21be2b22"
        radius: 5
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => menu.popup()
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: menu.popup()
    }
    Menu {
        id: menu
        objectName: root.scope + ".menu"
        MenuItem {
            objectName: root.scope + ".copy"
            text: qsTr("Copy")
            onTriggered: root.copy()
        }
    }
}
