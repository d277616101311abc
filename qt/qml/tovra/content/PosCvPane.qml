import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// A part from the default socket over the lower camera, for the template of the in-pick
// correction.
TeachBox {
    id: root
    property int activeId
    property int currentActiveId
    property string long_name: qsTr("In-pick vision")
    property alias btnNozzleTo: btnNozzleTo
    property alias btnPick: btnPick
    property alias btnPlace: btnPlace

    title: long_name
    selected: currentActiveId === activeId

    DefaultPart { id: part }

    ColumnLayout {
        Button {
            id: btnNozzleTo
            objectName: "positioning.cv.nozzleTo"
            text: qsTr("Nozzle To")
            onClicked: UiHead.icToLowerCameraUi(part.nozzle())
        }
        Button {
            id: btnPick
            objectName: "positioning.cv.pick"
            text: qsTr("Pick")
            onClicked: {
                UiHead.icToLowerCameraFromSocketUi(part.socket(), part.nozzle())
                UiActiveObject.activeId = root.activeId
            }
        }
        Button {
            id: btnPlace
            objectName: "positioning.cv.place"
            text: qsTr("Place")
            onClicked: UiHead.placeToSocketUi(part.socket(), part.nozzle())
        }
        Label {
            Layout.preferredWidth: 240
            wrapMode: Text.WordWrap
            text: qsTr("Pick an IC from default Device/Socket with default Nozzle, and use it to create template for InPick vision calibration.")
        }
    }
}
