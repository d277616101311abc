import QtQuick
import QtQuick.Controls

// One axis parameter: its name and its value in a read-only field.
Row {
    id: root
    property string name: "name"
    property int value: 9999
    // The objectName of the value's field.
    property string fieldName: ""

    spacing: 8

    Label {
        width: 108
        height: field.height
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 10
        elide: Text.ElideRight
        text: root.name
    }
    Item { width: 2; height: 1 }
    TextField {
        id: field
        objectName: root.fieldName
        width: 86
        height: 18
        topPadding: 0
        bottomPadding: 0
        readOnly: true
        horizontalAlignment: TextInput.AlignHCenter
        font.pointSize: 10
        text: root.value
        background: Rectangle { color: Qt.lighter(Qt.hsla(0.3, 0.3, 0.3, 0.3)) }
    }
}
