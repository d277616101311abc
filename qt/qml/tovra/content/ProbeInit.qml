import QtQuick
import QtQuick.Controls
import tovra

// The start-up homing: a cool-down, then the "Probe" button (pressed by itself with
// "Auto Start Probing"), then the homing's progress. done once the axes are homed;
// leave when the operator gives up after a failed homing.
ProbeInitForm {
    id: root
    signal done
    signal leave

    // From pressing "Probe" until the homing ends or fails.
    property bool running: false
    readonly property bool unsafeProbe: ENV.UNSAFE_PROBE === "TRUE"

    coolDown: {
        if (unsafeProbe) {
            console.warn("UNSAFE_PROBE", ENV.UNSAFE_PROBE)
            return 0
        }
        return UiConfig.probeCooldownTime
    }
    currentIndex: 1

    // Follows the option, also after the operator toggled the switch.
    Binding {
        target: root.autoProbeSwitch
        property: "checked"
        value: UiOption.autoStartProbe
    }
    autoProbeSwitch.onToggled: UiOption.autoStartProbe = root.autoProbeSwitch.checked

    function start() {
        watch.begin()
        root.currentIndex = 2
        UiHead.safeProbeHomeUi()
    }

    buttonStart.onClicked: start()
    failure.onRetry: start()
    failure.onLeave: root.leave()

    Timer {
        id: countDownTimer
        property bool over: false
        interval: 1000
        repeat: true
        running: !over && root.currentIndex === 1 && root.countIndex === 0
        onTriggered: {
            root.coolDown = root.coolDown - 1000
            if (root.coolDown <= 0) {
                over = true
                if (root.autoProbe)
                    root.start()
                root.countIndex = 1
            }
        }
    }

    ProbeWatch {
        id: watch
        form: root
        onDone: root.done()
    }
    Timer {
        id: backTimer
        interval: 500
        onTriggered: root.currentIndex = 1
    }

    Connections {
        target: UiHead
        function onProbeStarted() {
            root.text = qsTr("Probe Home Started")
            root.axes.clearProbed()
        }
        function onProbeUZStarted() {
            root.text = qsTr("Probe U/Z Started")
            console.info("Probe U/Z Started")
        }
        function onProbeUZFinished() {
            root.text = qsTr("Probe U/Z Done")
            console.info("Probe U/Z Done")
            backTimer.start()
        }
        function onProbeXYStarted() {
            root.text = qsTr("Probe X/Y Started")
            console.info("Probe X/Y Started")
        }
        function onProbeXYFinished() {
            root.text = qsTr("Probe X/Y Done")
            console.info("Probe X/Y Done")
        }
        function onProbeFinished() {
            root.text = qsTr("Probe Home Done")
            watch.finished()
        }
    }

    Component.onCompleted: UiImageVision.snrUi(Snrr.SNR_DOCK)
}
