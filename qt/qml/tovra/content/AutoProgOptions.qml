import QtQuick
import QtQuick.Controls
import tovra

// The four run options. Each box shows its option, follows it and writes only the
// operator's toggle.
Grid {
    id: root
    property string scope: "autoProg"

    columns: 2
    spacing: 0

    CheckBox {
        objectName: root.scope + ".autoCvForInpick"
        text: qsTr("Cv for Inpick")
        // The configuration may force the input pick's correction on.
        enabled: !UiConfig.isForcedCv
        checked: UiOption.autoCvForInpick
        onToggled: UiOption.autoCvForInpick = checked
    }
    CheckBox {
        objectName: root.scope + ".emptySocketCheck"
        text: qsTr("Device P/Check")
        checked: UiOption.emptySocketCheck
        onToggled: UiOption.emptySocketCheck = checked
    }
    // Keeps its grid cell when the pin station is off.
    Item {
        implicitWidth: pin3d.implicitWidth
        implicitHeight: pin3d.implicitHeight
        CheckBox {
            id: pin3d
            objectName: root.scope + ".pin3dCheck"
            visible: UiConfig.isPin3DEnabled
            text: qsTr("Pin3D")
            checked: UiOption.pin3dCheck
            onToggled: UiOption.pin3dCheck = checked
        }
    }
    CheckBox {
        objectName: root.scope + ".emptyVisualCheck"
        text: qsTr("Device V/Check")
        checked: UiOption.emptyVisualCheck
        onToggled: UiOption.emptyVisualCheck = checked
    }
}
