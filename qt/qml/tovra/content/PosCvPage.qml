import QtQuick
import QtQuick.Layouts
import tovra

// The vision set-up: the lower-camera part for the in-pick template and, where there is
// one, the 3D pin station.
RowLayout {
    spacing: 5
    PosCvPane {
        Layout.alignment: Qt.AlignTop
        activeId: 602
        currentActiveId: UiActiveObject.activeId
    }
    PosPin3DPane {
        objectName: "positioning.pin3d"
        Layout.alignment: Qt.AlignTop
        visible: UiConfig.isPin3DEnabled
        activeId: 601
        currentActiveId: UiActiveObject.activeId
        long_name: UiPin3D.cell0.cellLongName
        short_name: UiPin3D.cell0.cellShortName
        ord_xy: UiPin3D.cell0.ordXY
        ord_z: UiPin3D.cell0.ordZ
        lblPin3D: UiPin3D.ack
        lblColor: Qt.lighter(UiPin3D.isOnline ? "green" : "gray", 1.5)
    }
    Item { Layout.fillWidth: true }
}
