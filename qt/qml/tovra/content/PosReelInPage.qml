import QtQuick
import QtQuick.Controls

// Still to come.
Label {
    property int activeId
    property var reelIn
    text: "PosReelInPage.qml"
}
