import QtQuick
import QtQuick.Controls
import tovra

SecondaryWindow {
    id: root
    objectName: "windowException"
    title: qsTr("Exception")
    // Each row's detail switch stands at the right edge.
    rightButtons: 90

    content: ExceptionImpl {
        exceptions: UiXRay
        green_code_id: Exx.EX_AUTO_CLEARING_DONE
        onClear: UiXRay.clear()
        onClose: {
            root.visible = false
            const id = UiActiveObject.activeId
            if (id === ActiveObject.ACT_ERROR || id === ActiveObject.ACT_WARN || id === ActiveObject.ACT_STOP)
                UiActiveObject.activeId = ActiveObject.ACT_IDLE
        }
    }
}
