import QtQuick
import QtQuick.Controls
import QtQuick.Window
import tovra

// The operator's main window. It brings the machine up once it is complete and down
// when it is asked to close; the window itself stays open until the machine is closed.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    width: 1920
    height: 1080
    visible: true
    title: versioning(qsTr("Positioning"))

    // A close request while the machine is being closed is ignored; once it is closed,
    // the application's quit may close the window.
    property bool closing: false
    property bool machineClosed: false

    function versioning(page) {
        return "Orvane " + UiAbout.version + " - " + page
    }

    Connections {
        target: UiInitializer
        function onInitEnd() {
            // The homing popup takes the other branch once it exists.
            if (UiConfig.fastForward !== 0)
                UiAdlink.fakeProbed()
        }
        function onUninitEnd() {
            mainWindow.machineClosed = true
            Qt.quit()
        }
    }

    onClosing: function (close) {
        close.accepted = mainWindow.machineClosed
        if (mainWindow.machineClosed)
            return
        if (mainWindow.closing)
            return
        mainWindow.closing = true
        UiActiveObject.haltUi()
        UiInitializer.uninitUi()
    }

    Label {
        anchors.centerIn: parent
        text: mainWindow.title
        font.pixelSize: 32
    }

    Component.onCompleted: {
        console.info("component completed, qt:", UiAbout.qt)
        if (Screen.width === 1920)
            mainWindow.showMaximized()
        UiInitializer.initUi()
    }
}
