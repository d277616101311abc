import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A jog knob's frame: its title with one button at the right of the title row.
GroupBox {
    id: root
    property alias button: button
    property alias buttonText: button.text
    property string buttonName

    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        Label {
            text: root.title
            font.bold: true
            Layout.fillWidth: true
        }
        Button {
            id: button
            objectName: root.buttonName
            implicitHeight: 28
            text: qsTr("Zero")
        }
    }
    topPadding: label.implicitHeight + 12
}
