pragma Singleton
import QtQuick

// Colours and fonts the operator interface shares.
QtObject {
    readonly property color active: "#AF7830"
    readonly property color inActive: "#5289b3"
    readonly property color primary: "#AF7830"
    // The solid icon font; where it cannot load, the label falls back to the default.
    readonly property FontLoader fa: FontLoader {
        source: "qrc:/assets/fa-solid.otf"
    }
    readonly property font fancy: Qt.font({
        family: "Consolas",
        weight: Font.Normal,
        italic: false,
        pointSize: 12
    })
}
