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
        root.failure.visible = false
        for (const s of [ax0, ax1, ax2, ax3, ax8, ax9])
            s.error = false
        root.running = true
        UiHead.safeProbeHomeUi()
    }
    failure.onLeave: root.leave()

    Timer {
        id: doneTimer
        interval: 500
        onTriggered: root.done()
    }

    Connections {
        target: UiHead
        function onProbeStarted() {
            UiImageVision.snrUi(Snrr.SNR_DOCK)
            root.info = qsTr("Probe Started")
        }
        function onProbeFinished() {
            root.running = false
            root.info = qsTr("Probe Done")
            doneTimer.start()
        }
    }
    Connections {
        target: UiAdlink
        function onProbeDone(ax) { root.axes.markProbed(ax) }
        function onProbeError(ax) { root.axes.markError(ax) }
    }
    Connections {
        target: UiXRay
        enabled: root.running
        function onErrorFound() {
            root.running = false
            root.failure.visible = true
        }
    }
}
