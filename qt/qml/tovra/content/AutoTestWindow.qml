import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("AutoTest")
    width: 1600
    height: 900
    onVisibleChanged: if (visible && visibility === Window.Minimized) showNormal()
    content: AutoTestImpl {}
}
