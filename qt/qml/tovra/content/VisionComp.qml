import QtQuick

// The upper camera as the run pages show it.
Row {
    id: root
    // Prefix of the objectNames: the page that places it ("<scope>.camera.<control>").
    property string scope: "vision"

    spacing: 3
    CameraImpl {
        scope: root.scope + ".camera"
    }
}
