import QtQuick

// A picture of the whole work area from upper-camera tiles.
SecondaryWindow {
    id: root
    title: qsTr("Mapping")
    // The map is drawn from the pool while it is made: it stays until it is done. Set by
    // the work's own signal: a binding on the item would loop through the loader that
    // drops it.
    Connections {
        target: root.item
        function onBusyChanged() {
            root.keepContent = root.item.busy
        }
    }
    content: MappingImpl {}
}
