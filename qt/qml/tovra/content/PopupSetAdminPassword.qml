import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The administrator's own password: the old one has to be known to set a new one.
FormPopup {
    id: root
    // The first field takes the keyboard at each showing.
    onOpened: oldPassword.forceActiveFocus()

    function set() {
        root.errMsg = ""
        if (newPassword.text !== repeatPassword.text) {
            root.errMsg = qsTr("Not Match")
            return
        }
        if (!UiUsers.authUi("admin", oldPassword.text)) {
            root.errMsg = qsTr("Failed to authenticate.")
            return
        }
        if (!UiUsers.setUi("admin", newPassword.text)) {
            root.errMsg = qsTr("Failed to set new password.")
            return
        }
        root.close()
    }

    Button {
        objectName: "adminPassword.x"
        anchors.top: parent.top
        anchors.right: parent.right
        text: "X"
        onClicked: root.close()
    }

    ColumnLayout {
        anchors.fill: parent

        // The captions' column is 120 wide, wider only where a text needs it.
        GridLayout {
            columns: 2
            Label {
                Layout.minimumWidth: 120
                text: qsTr("Old Password")
            }
            TextField {
                id: oldPassword
                objectName: "adminPassword.old"
                echoMode: TextInput.Password
            }
            Label {
                Layout.minimumWidth: 120
                text: qsTr("New Password")
            }
            TextField {
                id: newPassword
                objectName: "adminPassword.new"
                echoMode: TextInput.Password
            }
            Label {
                Layout.minimumWidth: 120
                text: qsTr("Repeat New Password")
            }
            TextField {
                id: repeatPassword
                objectName: "adminPassword.repeat"
                echoMode: TextInput.Password
            }
            // Right under the fields it is about, where the eyes are.
            Item { implicitWidth: 1 }
            Label {
                objectName: "adminPassword.errMsg"
                color: "red"
                text: root.errMsg
            }
        }
        Button {
            objectName: "adminPassword.set"
            text: qsTr("Set")
            onClicked: root.set()
        }
        Item { Layout.fillHeight: true }
    }
}
