import QtQuick

SecondaryWindow {
    id: root
    objectName: "windowAccountsMgr"
    title: qsTr("Accounts Management")

    content: AccountsMgrWindowImpl {}
}
