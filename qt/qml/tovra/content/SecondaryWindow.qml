import QtQuick
import QtQuick.Controls
import QtQuick.Window

// A window of the main window: created once hidden, shown and hidden by toggling its
// visibility, closed by Escape. Its content (the component given as content) is built
// at every showing and dropped at hiding.
ApplicationWindow {
    id: root
    property Component content
    readonly property alias item: loader.item
    // Content whose element still works (on the pool) stays loaded while hidden, so the
    // work never touches an element that is gone.
    property bool keepContent: false
    // A window hidden while minimised comes back as a normal one.
    property bool restoreWhenShown: false
    property int contentMargins: 0

    visible: false
    minimumWidth: 1138
    minimumHeight: 640
    width: 1138
    height: 640
    color: Qt.lighter("gray")
    // The style's disabled text is as light as this grey: a disabled caption would vanish.
    // This one keeps a contrast above 3:1 on it and still reads as off next to black.
    palette.disabled.windowText: "#595959"
    palette.disabled.text: "#595959"
    palette.disabled.buttonText: "#595959"

    Shortcut {
        sequence: StandardKey.Cancel
        context: Qt.WindowShortcut
        enabled: root.visible
        onActivated: root.visible = false
    }

    // A window of its own rather than a transient of the main window: the platform counts
    // a transient as active whenever its parent is, so both would take the same Escape.
    Component.onCompleted: root.transientParent = null

    onVisibleChanged: {
        if (root.restoreWhenShown && root.visible && root.visibility === Window.Minimized)
            root.showNormal()
    }

    Loader {
        id: loader
        anchors.fill: parent
        anchors.margins: root.contentMargins
        active: root.visible || root.keepContent
        sourceComponent: root.content
    }
}
