import QtQuick

// The developers' bench for the angle-tolerant template matcher on stored images.
SecondaryWindow {
    id: root
    title: qsTr("ImageProc")
    width: 1600
    height: 900
    minimumWidth: 0
    minimumHeight: 0
    color: palette.window
    contentMargins: 20
    restoreWhenShown: true
    // A collection works on its element from the pool: it stays until the run ends. Set
    // by the work's own signal: a binding on the item would loop through the loader that
    // drops it.
    Connections {
        target: root.item
        function onRunningChanged() {
            root.keepContent = root.item.running
        }
    }
    content: ImageProcImpl {}
}
