import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The motion-card window's content: the I/O page and the six axis pages, two axes a page,
// and every tie between them and the driver.
ColumnLayout {
    id: root

    spacing: 0

    TabBar {
        id: bar
        Layout.margins: 8
        Layout.bottomMargin: 0
        spacing: 10
        Repeater {
            model: [qsTr("I/O")].concat([0, 2, 4, 6, 8, 10].map(a => qsTr("Axis %1/%2").arg(a).arg(a + 1)))
            TabButton {
                required property string modelData
                required property int index
                objectName: "adlink.tab." + index
                width: 80
                text: modelData
            }
        }
    }
    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 8
        currentIndex: bar.currentIndex

        AdlinkIo {
            adlink: UiAdlink
            // Against the mirrored state: two clicks before the next mirror both ask for
            // the same new state.
            onOutputClicked: function (board, channel) {
                UiAdlink.setDoUi(Qt.point(board, channel), !UiAdlink["doB" + board + "CH" + channel])
            }
        }
        Repeater {
            model: 6
            Item {
                id: page
                required property int index
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Repeater {
                        model: [page.index * 2, page.index * 2 + 1]
                        AdlinkMotion {
                            required property int modelData
                            adlink: UiAdlink
                            axis: modelData
                            axisCmd: UiAdlink["axis" + modelData + "Cmd"]
                            axisPos: UiAdlink["axis" + modelData + "Pos"]
                            axisErrPos: UiAdlink["axis" + modelData + "ErrPos"]
                            axisTgtPos: UiAdlink["axis" + modelData + "TgtPos"]
                        }
                    }
                }
            }
        }
    }
}
