import QtQuick
import tovra

// What both homing forms do around a homing: each axis's result on the form's axis
// panel, an error report ending the homing as failed, and done half a second after the
// homing has finished. The form holds running and the failure panel.
Item {
    id: root
    required property var form
    signal done

    // A new try: no failure shown, no axis in error.
    function begin() {
        form.failure.visible = false
        for (const s of [form.ax0, form.ax1, form.ax2, form.ax3, form.ax8, form.ax9])
            s.error = false
        form.running = true
    }
    function finished() {
        form.running = false
        doneTimer.start()
    }

    Timer {
        id: doneTimer
        interval: 500
        onTriggered: root.done()
    }
    Connections {
        target: UiAdlink
        function onProbeDone(ax) { root.form.axes.markProbed(ax) }
        function onProbeError(ax) { root.form.axes.markError(ax) }
    }
    Connections {
        target: UiXRay
        enabled: root.form.running
        function onErrorFound() {
            root.form.running = false
            root.form.failure.visible = true
        }
    }
}
