import QtQuick
import QtQuick.Controls
import tovra

// The manual homing, started by whoever opened it. done once the axes are homed; leave
// when the operator gives up after a failed homing.
ProbeForm {
    id: root
    signal done
    signal leave

    property bool running: true

    failure.onRetry: {
        watch.begin()
        UiHead.safeProbeHomeUi()
    }
    failure.onLeave: root.leave()

    ProbeWatch {
        id: watch
        form: root
        onDone: root.done()
    }

    Connections {
        target: UiHead
        function onProbeStarted() {
            UiImageVision.snrUi(Snrr.SNR_DOCK)
            root.info = qsTr("Probe Started")
        }
        function onProbeFinished() {
            root.info = qsTr("Probe Done")
            watch.finished()
        }
    }
}
