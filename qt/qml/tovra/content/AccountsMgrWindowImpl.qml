import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The accounts: a table to pick one for removal and a form that adds one. Password
// hashes never show; "admin" and the account logged in cannot be removed, and nothing
// changes without the administrator logged in.
Item {
    id: root
    property string errMsg: ""
    // The table's current row, -1 for none.
    property int currentRow: -1
    // Bumped by every change of the table, so the name below is read again.
    property int revision: 0
    readonly property string currentName: currentRow >= 0 && revision >= 0 ? nameAt(currentRow) : ""

    function nameAt(row) {
        return UiUsers.data(UiUsers.index(row, 1))
    }

    Connections {
        target: UiUsers
        function onModelReset() { root.revision++ }
        function onRowsInserted() { root.revision++ }
        function onRowsRemoved() { root.revision++ }
        function onDataChanged() { root.revision++ }
    }

    function notAdmin() {
        return qsTr("Only the administrator may add, change or remove accounts.")
    }

    function add() {
        root.errMsg = ""
        if (password.text !== repeatPassword.text) {
            root.errMsg = qsTr("Not Match")
            return
        }
        if (!UiUsers.addUi(name.text, password.text))
            root.errMsg = UiUsers.adminLoggedIn ? qsTr("Failed to add new user.") : root.notAdmin()
    }

    function remove() {
        root.errMsg = ""
        const row = root.currentRow
        const picked = root.currentName
        if (!UiUsers.removeUi(row)) {
            if (!UiUsers.adminLoggedIn)
                root.errMsg = root.notAdmin()
            else if (picked === "admin")
                root.errMsg = qsTr("The administrator's account cannot be removed.")
            else if (UiUsers.user !== null && UiUsers.user.userName === picked)
                root.errMsg = qsTr("The account that is logged in cannot be removed.")
            else
                root.errMsg = qsTr("Failed to remove the account.")
            return
        }
        // The next row moves up into this index: nothing is current until picked again.
        root.currentRow = -1
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        TableView {
            id: table
            objectName: "accounts.table"
            Layout.preferredWidth: 480
            Layout.preferredHeight: 480
            Layout.alignment: Qt.AlignTop
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: UiUsers
            delegate: Rectangle {
                id: cell
                required property int row
                required property int column
                required property var display
                readonly property alias text: label.text
                objectName: "accounts.row" + cell.row + ".col" + cell.column
                implicitWidth: 120
                implicitHeight: 32
                color: cell.row === root.currentRow ? Qt.rgba(1, 0, 0, 0.3) : Qt.rgba(0, 0, 0, 0.3)
                Label {
                    id: label
                    anchors.centerIn: parent
                    text: cell.column === 0 ? "+" : cell.column === 2 ? "*" : cell.display
                }
                TapHandler {
                    onTapped: root.currentRow = cell.row
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true

            Button {
                objectName: "accounts.remove"
                text: qsTr("Remove")
                enabled: root.currentRow >= 0
                onClicked: root.remove()
            }
            GroupBox {
                title: qsTr("New User")
                ColumnLayout {
                    // The captions' column is 120 wide, wider only where a text needs it.
                    GridLayout {
                        columns: 2
                        Label {
                            Layout.minimumWidth: 120
                            text: qsTr("Name")
                        }
                        TextField {
                            id: name
                            objectName: "accounts.name"
                        }
                        Label {
                            Layout.minimumWidth: 120
                            text: qsTr("Password")
                        }
                        TextField {
                            id: password
                            objectName: "accounts.password"
                            echoMode: TextInput.Password
                        }
                        Label {
                            Layout.minimumWidth: 120
                            text: qsTr("Repeat Password")
                        }
                        TextField {
                            id: repeatPassword
                            objectName: "accounts.repeatPassword"
                            echoMode: TextInput.Password
                        }
                    }
                    Button {
                        objectName: "accounts.new"
                        text: qsTr("New")
                        enabled: name.text.length > 0
                        onClicked: root.add()
                    }
                }
            }
            Label {
                objectName: "accounts.errMsg"
                color: "red"
                text: root.errMsg
            }
        }
    }
}
