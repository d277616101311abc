import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("AutoAudit")
    width: 1600
    height: 900
    restoreWhenShown: true
    content: AutoAuditImpl {}
}
