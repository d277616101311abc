import QtQuick
import tovra

// The administrator's window: it goes when the administrator logs out or another
// account logs in, and never shows without the administrator, whoever asks.
SecondaryWindow {
    id: root
    objectName: "windowAccountsMgr"
    title: qsTr("Accounts Management")

    content: AccountsMgrWindowImpl {}

    onVisibleChanged: {
        if (root.visible && !UiUsers.adminLoggedIn)
            root.visible = false
    }

    Connections {
        target: UiUsers
        function onAdminLoggedInChanged() {
            if (!UiUsers.adminLoggedIn)
                root.visible = false
        }
    }
}
