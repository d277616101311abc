import QtQuick

// The developers' bench for the angle-tolerant template matcher on stored images.
SecondaryWindow {
    title: qsTr("ImageProc")
    width: 1600
    height: 900
    minimumWidth: 0
    minimumHeight: 0
    color: palette.window
    contentMargins: 20
    restoreWhenShown: true
    keepContent: item !== null && item.running
    content: ImageProcImpl {}
}
