import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("AutoAudit")
    width: 1600
    height: 900
    onVisibleChanged: if (visible && visibility === Window.Minimized) showNormal()
    content: AutoAuditImpl {}
}
