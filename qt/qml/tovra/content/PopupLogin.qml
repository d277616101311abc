import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// Covers the main window while nobody is logged in: bound to the current user, so a
// log-out shows it again at once and a good log-in closes it.
FormPopup {
    id: root
    // Above every other popup of the main window, whenever it opened.
    z: 1000
    visible: UiUsers.user === null

    // The menus and shortcuts behind the form are closed to it, but a key with Alt or
    // the system key held would still type its letter (Alt+F an "f"): a shortcut pressed
    // before the log-in changes no field.
    function swallowShortcut(event) {
        if (event.modifiers & (Qt.AltModifier | Qt.MetaModifier))
            event.accepted = true
    }

    function login() {
        if (UiUsers.loginUi(userName.text, password.text))
            return
        root.errMsg = qsTr("Failed to login.")
    }

    onOpened: userName.forceActiveFocus()
    onClosed: {
        userName.clear()
        password.clear()
    }

    GroupBox {
        width: 300
        height: 300
        anchors.horizontalCenter: parent.horizontalCenter

        ColumnLayout {
            anchors.fill: parent

            RowLayout {
                Label {
                    font.family: Constants.fa.font.family
                    font.pointSize: 12
                    text: "\uf007"
                }
                TextField {
                    id: userName
                    objectName: "login.userName"
                    Layout.fillWidth: true
                    font.pointSize: 12
                    Keys.onPressed: event => root.swallowShortcut(event)
                    Keys.onReturnPressed: {
                        if (text.length > 0)
                            password.forceActiveFocus()
                    }
                }
            }
            RowLayout {
                Label {
                    font.family: Constants.fa.font.family
                    font.pointSize: 12
                    text: "\uf023"
                }
                TextField {
                    id: password
                    objectName: "login.password"
                    Layout.fillWidth: true
                    font.pointSize: 12
                    echoMode: TextInput.Password
                    Keys.onPressed: event => root.swallowShortcut(event)
                    Keys.onReturnPressed: root.login()
                }
            }
            // Right under the fields it is about, where the eyes are.
            Label {
                objectName: "login.errMsg"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "red"
                text: root.errMsg
            }
            Button {
                objectName: "login.login"
                text: qsTr("Login")
                onClicked: root.login()
            }
            Item { Layout.fillHeight: true }
        }
    }
}
