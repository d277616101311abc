import QtQuick

// A picture of the whole work area from upper-camera tiles.
SecondaryWindow {
    id: root
    title: qsTr("Mapping")
    // The map itself outlives the content; the element that watches its work stays while
    // the work goes, as every window's element on the pool does. Set by the work's own
    // signal: a binding on the item would loop through the loader that drops it.
    Connections {
        target: root.item
        function onBusyChanged() {
            root.keepContent = root.item.busy
        }
    }
    content: MappingImpl {}
}
