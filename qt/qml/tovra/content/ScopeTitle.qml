import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The title row of the project and session boxes: the caption, and the scope's name at
// the far end.
RowLayout {
    id: root
    // Prefix of the name's objectName: the window that places it.
    property string scope
    property string caption
    property string name

    Item { Layout.preferredWidth: 5 }
    Label { text: root.caption }
    Item { Layout.fillWidth: true }
    Label {
        objectName: root.scope + ".name"
        text: root.name
    }
    Item { Layout.preferredWidth: 5 }
}
