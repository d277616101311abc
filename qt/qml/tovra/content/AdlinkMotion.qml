import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The read-only panel of one card axis: status bits, I/O status bits, parameters and
// positions, as the driver's mirrors hold them.
GroupBox {
    id: root
    // The driver whose axis mirrors the panel shows.
    property var adlink: null
    property int axis: 999
    property int axisCmd: 999
    property int axisPos: 999
    property int axisErrPos: 999
    property int axisTgtPos: 999

    readonly property var statusRows: [
        ["CSTP", "VM", "ACC", "DEC", "DIR", "MDN", "HMV", "WAIT", "PTB", "JOG"],
        ["ASTP", "BLD", "PRED", "POSTD", "GTM", "GER"]
    ]
    // Caption and bit of each motion I/O tile.
    readonly property var ioBits: [
        ["ALM", "ALM"], ["PEL", "PEL"], ["MEL", "MEL"], ["ORG", "ORG"], ["EMG", "EMG"],
        ["EZ", "EZ"], ["INP", "INP"], ["SVO", "SVON"], ["SPE", "SPEL"], ["SME", "SMEL"]
    ]
    readonly property var praColumns: [
        ["EL_LOGIC", "ORG_LOGIC", "EL_MODE", "MDM_CONDI", "ALM_LOGIC", "EZ_LOGIC", "INP_LOGIC", "SD_DEC",
         "SPEL_EN", "SMEL_EN", "SPEL_POS", "SMEL_POS", "HOME_MODE", "HOME_DIR", "HOME_CURVE", "HOME_ACC",
         "HOME_VS", "HOME_VM", "HOME_SHIFT", "HOME_EZA", "HOME_VO", "HOME_POS", "SF", "ACC", "DEC", "VS",
         "VM", "VE", "PRE_EVENT_DIST", "POST_EVENT_DIST"],
        ["JG_MODE", "JG_DIR", "JG_SF", "JG_ACC", "JG_DEC", "JG_VM", "JG_OFFSET", "JG_DELAY", "JG_MAP_DI_EN",
         "JG_P_JOG_DI", "JG_N_JOG_DI", "JG_JOG_DI", "SINP_WDW", "SINP_STBT", "GEAR_ENGAGE_RATE", "GEAR_RATIO",
         "GANTRY_PROTECT_1", "GANTRY_PROTECT_2", "EGEAR_MASTER", "EGEAR_SOURCE", "PLS_IPT_MODE",
         "PLS_OPT_MODE", "ENCODER_FILTER", "ENCODER_DIR", "POS_UNIT_FACTOR", "PLS_IPT_PIN_DIR", "MOVE_RATIO",
         "ERR_POS_LEVEL", "BKL_DIST", "BKL_CNSP"]
    ]

    // The driver's mirror of this axis with the suffix, or the default before there is one.
    function mirror(suffix, fallback) {
        if (!adlink)
            return fallback
        const value = adlink["axis" + axis + suffix]
        return value === undefined ? fallback : value
    }

    implicitWidth: 530
    padding: 6

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Label {
            objectName: "adlink.axis" + root.axis + ".axis"
            text: qsTr("Axis: ") + root.axis
        }
        GroupBox {
            title: qsTr("Status")
            padding: 4
            Layout.fillWidth: true
            Column {
                spacing: 2
                Repeater {
                    model: root.statusRows
                    Row {
                        required property var modelData
                        spacing: 2
                        Repeater {
                            model: modelData
                            AdlinkMotionStatus {
                                required property string modelData
                                objectName: "adlink.axis" + root.axis + ".MTS_" + modelData
                                name: modelData
                                isOn: root.mirror("MTS_" + modelData, true)
                            }
                        }
                    }
                }
            }
        }
        GroupBox {
            title: qsTr("I/O status")
            padding: 4
            Layout.fillWidth: true
            Row {
                spacing: 2
                Repeater {
                    model: root.ioBits
                    AdlinkMotionStatus {
                        required property var modelData
                        objectName: "adlink.axis" + root.axis + ".MIO_" + modelData[1]
                        name: modelData[0]
                        isOn: root.mirror("MIO_" + modelData[1], true)
                    }
                }
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: root.praColumns
                Row {
                    required property var modelData
                    required property int index
                    Item { width: index > 0 ? 20 : 0; height: 20 }
                    Column {
                        spacing: 2
                        Repeater {
                            model: modelData
                            AdlinkMotionPra {
                                required property string modelData
                                fieldName: "adlink.axis" + root.axis + ".PRA_" + modelData
                                name: modelData
                                value: Math.trunc(root.mirror("PRA_" + modelData, 999))
                            }
                        }
                    }
                }
            }
        }
        Row {
            spacing: 2
            Repeater {
                model: [["CMD: ", "Cmd", root.axisCmd], ["POS: ", "Pos", root.axisPos],
                        ["ERR: ", "ErrPos", root.axisErrPos], ["TGT: ", "TgtPos", root.axisTgtPos]]
                Label {
                    required property var modelData
                    objectName: "adlink.axis" + root.axis + "." + modelData[1]
                    // The position alone, for whoever reads the label rather than looks.
                    readonly property int value: modelData[2]
                    width: 100
                    text: modelData[0] + modelData[2]
                }
            }
        }
    }
}
