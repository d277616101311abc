import QtQuick
import QtQuick.Window

// The on-the-fly pass by hand, with each nozzle's frame and offsets.
SecondaryWindow {
    id: root
    title: qsTr("On The Fly")
    width: 1600
    height: 900
    minimumWidth: 0
    minimumHeight: 0
    restoreWhenShown: true
    content: OnTheFlyImpl {}
}
