import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("AutoTest")
    width: 1600
    height: 900
    restoreWhenShown: true
    content: AutoTestImpl {}
}
