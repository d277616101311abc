import QtQuick

// Which medium feeds, receives, helps and rejects, and the media's layout.
SecondaryWindow {
    id: root
    title: qsTr("I/O Configuration")
    color: "white"
    height: 760

    content: IoConfImpl {
        onCloseSignal: root.visible = false
    }
}
