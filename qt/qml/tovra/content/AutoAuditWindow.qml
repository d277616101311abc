import QtQuick

PlaceholderWindow {
    title: qsTr("AutoAudit")
}
