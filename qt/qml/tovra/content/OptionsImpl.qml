import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The operator options as a copy in controls, one property per option under the option's
// own name; gaps and multi-pick errors in tenths of a millimetre. The window loads and
// writes them; here they are only edited and checked.
ColumnLayout {
    id: root

    property alias socketPickGap: socketPickGapBox.value
    property alias socketPickStableTime: socketPickStableTimeBox.value
    property alias socketPlaceGap: socketPlaceGapBox.value
    property alias socketPlacePuffTime: socketPlacePuffTimeBox.value
    property alias socketPlaceStableTime: socketPlaceStableTimeBox.value
    property alias slotPickGap: slotPickGapBox.value
    property alias slotPickStableTime: slotPickStableTimeBox.value
    property alias slotPlaceGap: slotPlaceGapBox.value
    property alias slotPlacePuffTime: slotPlacePuffTimeBox.value
    property alias slotPlaceStableTime: slotPlaceStableTimeBox.value
    property alias alarmBuzz: alarmBuzzBox.checked
    property alias speed: speedBox.currentIndex
    property alias emptyVisualCheck: emptyVisualCheckBox.checked
    property alias emptySocketCheck: emptySocketCheckBox.checked
    property alias maxFailInRow: maxFailInRowBox.value
    property alias stopAtFailInRow: stopAtFailInRowBox.checked
    property alias maxFailInRowOnDevice: maxFailInRowOnDeviceBox.value
    property alias stopAtFailInRowOnDevice: stopAtFailInRowOnDeviceBox.checked
    property alias autoUpdateHwInfo: autoUpdateHwInfoBox.checked
    property alias icSocketCorrection: icSocketCorrectionBox.value
    property alias icOpTimeout: icOpTimeoutBox.value
    property alias stopAtNgFull: stopAtNgFullBox.checked
    property alias autoCvForInpick: autoCvForInpickBox.checked
    property alias cvThreshold: cvThresholdBox.text
    property alias isAdapterMatchChecked: isAdapterMatchCheckedBox.checked
    property alias isAdapterMatchUsed: isAdapterMatchUsedBox.checked
    property alias clampOnWaitTime: clampOnWaitTimeBox.value
    property alias clampOffWaitTime: clampOffWaitTimeBox.value
    property alias reelinWaitTime: reelinWaitTimeBox.value
    property alias dryRun: dryRunBox.checked
    property alias skipReadyCheck: skipReadyCheckBox.value
    property alias autoMultiPick: autoMultiPickBox.value
    property alias multiPickXError: multiPickXErrorBox.value
    property alias multiPickYError: multiPickYErrorBox.value
    property alias autoStartProbe: autoStartProbeBox.checked
    property alias isLoggingCv: isLoggingCvBox.checked
    property alias autoUseJobQty: autoUseJobQtyBox.checked
    property alias autoUseSessionQty: autoUseSessionQtyBox.checked
    property alias autoUseProjectQty: autoUseProjectQtyBox.checked
    property alias pin3dHost: pin3dHostBox.text
    property alias pin3dPort: pin3dPortBox.text
    property alias pin3dStabilizationTime: pin3dStabilizationTimeBox.value
    property alias progHost: progHostBox.text
    property alias progPort: progPortBox.text

    property bool confirmed: false
    property bool isAdvancedOptionEnabled: false
    property string error: ""
    signal closeSignal
    signal loadSignal

    // The window, which knows the option object, fills the controls with its defaults.
    signal defaultsWanted

    function make_defaults() {
        defaultsWanted()
        console.warn("all defaults.")
    }

    // Every field's problem, the first named on the error line; none means the options
    // may be written.
    function check() {
        const problems = [socketPickStableTimeBox, socketPlacePuffTimeBox, socketPlaceStableTimeBox,
                          slotPickStableTimeBox, slotPlacePuffTimeBox, slotPlaceStableTimeBox, icOpTimeoutBox,
                          clampOnWaitTimeBox, clampOffWaitTimeBox, reelinWaitTimeBox].map(f => f.problem())
        for (const host of [pin3dHostBox, progHostBox])
            problems.push(host.ok ? "" : qsTr("%1: a host name without blanks").arg(host.label))
        for (const port of [pin3dPortBox, progPortBox])
            problems.push(port.ok ? "" : qsTr("%1: a whole number from 1 to 65535").arg(port.label))
        problems.push(cvThresholdBox.ok ? "" : qsTr("%1: a number from 0.0 to 1.0").arg(cvThresholdBox.label))
        const found = problems.filter(p => p !== "")
        error = found.join("; ")
        return found.length === 0
    }

    spacing: 12

    component Caption: Label {
        Layout.preferredWidth: 260
    }
    component Unit: Label {
        Layout.fillWidth: true
    }
    component Gap: CheckedSpin {
        from: -100
        to: 100
        scale: 10
    }
    component Millis: CheckedSpin {
        from: 0
        to: 2000
        stepSize: 10
        editable: true
    }
    component TabPane: ColumnLayout {
        spacing: 6
    }
    component Group: GroupBox {
        Layout.fillWidth: true
    }
    // A text field with its own rule; the field is marked while the rule refuses it.
    component CheckedText: TextField {
        id: field
        property string label: ""
        property var accepts: function (text) { return true }
        readonly property bool ok: accepts(text)
        Layout.preferredWidth: 200
        color: ok ? palette.text : "red"
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: "red"
            border.width: 2
            visible: !field.ok
        }
    }

    TabBar {
        id: bar
        Layout.margins: 6
        Layout.bottomMargin: 0
        TabButton { objectName: "options.tab.0"; text: qsTr("Popular"); width: 80 }
        TabButton { objectName: "options.tab.1"; text: qsTr("Advanced"); width: 80 }
        TabButton { objectName: "options.tab.2"; text: qsTr("Miscellaneous"); width: 120 }
        TabButton { objectName: "options.tab.3"; text: qsTr("Services"); width: 120 }
    }

    StackLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 6
        Layout.rightMargin: 6
        currentIndex: bar.currentIndex

        TabPane {
            Group {
                title: qsTr("Socket Pick/Place")
                GridLayout {
                    columns: 3
                    Caption { text: qsTr("Socket Pick Gap") }
                    Gap { id: socketPickGapBox; objectName: "options.socketPickGap"; label: qsTr("Socket Pick Gap") }
                    Unit { text: "mm" }
                    Caption { text: qsTr("Stable Time") }
                    Millis { id: socketPickStableTimeBox; objectName: "options.socketPickStableTime"; label: qsTr("Socket Pick Stable Time") }
                    Unit { text: "ms" }
                    Caption { text: qsTr("Socket Place Gap") }
                    Gap { id: socketPlaceGapBox; objectName: "options.socketPlaceGap"; label: qsTr("Socket Place Gap") }
                    Unit { text: "mm" }
                    Caption { text: qsTr("Puff Time") }
                    Millis { id: socketPlacePuffTimeBox; objectName: "options.socketPlacePuffTime"; label: qsTr("Socket Puff Time") }
                    Unit { text: "ms" }
                    Caption { text: qsTr("Stable Time") }
                    Millis { id: socketPlaceStableTimeBox; objectName: "options.socketPlaceStableTime"; label: qsTr("Socket Place Stable Time") }
                    Unit { text: "ms" }
                }
            }
            Group {
                title: qsTr("Slot Pick/Place")
                GridLayout {
                    columns: 3
                    Caption { text: qsTr("Slot Pick Gap") }
                    Gap { id: slotPickGapBox; objectName: "options.slotPickGap"; label: qsTr("Slot Pick Gap") }
                    Unit { text: "mm" }
                    Caption { text: qsTr("Stable Time") }
                    Millis { id: slotPickStableTimeBox; objectName: "options.slotPickStableTime"; label: qsTr("Slot Pick Stable Time") }
                    Unit { text: "ms" }
                    Caption { text: qsTr("Slot Place Gap") }
                    Gap { id: slotPlaceGapBox; objectName: "options.slotPlaceGap"; label: qsTr("Slot Place Gap") }
                    Unit { text: "mm" }
                    Caption { text: qsTr("Puff Time") }
                    Millis { id: slotPlacePuffTimeBox; objectName: "options.slotPlacePuffTime"; label: qsTr("Slot Puff Time") }
                    Unit { text: "ms" }
                    Caption { text: qsTr("Stable Time") }
                    Millis { id: slotPlaceStableTimeBox; objectName: "options.slotPlaceStableTime"; label: qsTr("Slot Place Stable Time") }
                    Unit { text: "ms" }
                }
            }
            Group {
                title: qsTr("alarmBuzz")
                CheckBox { id: alarmBuzzBox; objectName: "options.alarmBuzz"; text: qsTr("alarmBuzz") }
            }
            Group {
                title: qsTr("Speed")
                RowLayout {
                    Caption { text: qsTr("Speed") }
                    ComboBox {
                        id: speedBox
                        objectName: "options.speed"
                        model: [qsTr("Crawl"), qsTr("Low"), qsTr("Medium"), qsTr("High")]
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }

        TabPane {
            Group {
                title: qsTr("Automatic programming")
                GridLayout {
                    columns: 4
                    CheckBox { id: emptyVisualCheckBox; objectName: "options.emptyVisualCheck"; text: qsTr("Socket VisualCheck"); Layout.columnSpan: 4 }
                    CheckBox { id: emptySocketCheckBox; objectName: "options.emptySocketCheck"; text: qsTr("Socket PinCheck"); Layout.columnSpan: 4 }
                    Caption { text: qsTr("Max allowed fail in row on socket") }
                    CheckedSpin { id: maxFailInRowBox; objectName: "options.maxFailInRow" }
                    CheckBox { id: stopAtFailInRowBox; objectName: "options.stopAtFailInRow"; text: qsTr("Stop at event"); Layout.columnSpan: 2 }
                    Caption { text: qsTr("Max allowed fail in row on device") }
                    CheckedSpin { id: maxFailInRowOnDeviceBox; objectName: "options.maxFailInRowOnDevice" }
                    CheckBox { id: stopAtFailInRowOnDeviceBox; objectName: "options.stopAtFailInRowOnDevice"; text: qsTr("Stop at event"); Layout.columnSpan: 2 }
                    CheckBox { id: autoUpdateHwInfoBox; objectName: "options.autoUpdateHwInfo"; text: qsTr("Auto Update HwInfo"); Layout.columnSpan: 4 }
                    Caption { text: qsTr("IC Socket Correction") }
                    CheckedSpin { id: icSocketCorrectionBox; objectName: "options.icSocketCorrection"; Layout.columnSpan: 3 }
                    Caption { text: qsTr("IC Operation Timeout") }
                    CheckedSpin {
                        id: icOpTimeoutBox
                        objectName: "options.icOpTimeout"
                        label: qsTr("IC Operation Timeout")
                        to: 3600
                        stepSize: 10
                        editable: true
                        Layout.columnSpan: 3
                    }
                    Caption { text: qsTr("Stop at Ng-Full") }
                    CheckBox { id: stopAtNgFullBox; objectName: "options.stopAtNgFull"; text: qsTr("On"); Layout.columnSpan: 3 }
                    Caption { text: qsTr("Automatic Cv for Inpick") }
                    CheckBox { id: autoCvForInpickBox; objectName: "options.autoCvForInpick"; text: qsTr("On") }
                    Label { text: qsTr("Threshold: 0.0 - 1.0:") }
                    CheckedText {
                        id: cvThresholdBox
                        objectName: "options.cvThreshold"
                        label: qsTr("Threshold")
                        text: "1.0"
                        Layout.preferredWidth: 100
                        accepts: function (t) {
                            const s = String(t).trim()
                            return /^[+]?(\d+\.?\d*|\.\d+)$/.test(s) && Number(s) >= 0 && Number(s) <= 1
                        }
                    }
                    Caption { text: qsTr("Automatic adapter check") }
                    CheckBox { id: isAdapterMatchCheckedBox; objectName: "options.isAdapterMatchChecked"; text: qsTr("On") }
                    CheckBox { id: isAdapterMatchUsedBox; objectName: "options.isAdapterMatchUsed"; text: qsTr("Used only"); Layout.columnSpan: 2 }
                }
            }
            Group {
                title: qsTr("Clamp")
                GridLayout {
                    columns: 3
                    Caption { text: qsTr("Open Wait Time") }
                    Millis { id: clampOnWaitTimeBox; objectName: "options.clampOnWaitTime"; label: qsTr("Open Wait Time"); to: 10000; stepSize: 100 }
                    Unit { text: "ms" }
                    Caption { text: qsTr("Close Wait Time") }
                    Millis { id: clampOffWaitTimeBox; objectName: "options.clampOffWaitTime"; label: qsTr("Close Wait Time"); to: 10000; stepSize: 100 }
                    Unit { text: "ms" }
                }
            }
            Group {
                title: qsTr("ReelIn")
                GridLayout {
                    columns: 3
                    Caption { text: qsTr("Pick interval") }
                    Millis { id: reelinWaitTimeBox; objectName: "options.reelinWaitTime"; label: qsTr("Pick interval"); to: 10000; stepSize: 100 }
                    Unit { text: "ms" }
                }
            }
            Item { Layout.fillHeight: true }
        }

        TabPane {
            Group {
                title: qsTr("Dryrun")
                CheckBox { id: dryRunBox; objectName: "options.dryRun"; text: qsTr("Dryrun") }
            }
            Group {
                title: qsTr("Misc.")
                GridLayout {
                    columns: 3
                    Caption { text: qsTr("Skip Ready check") }
                    CheckedSpin { id: skipReadyCheckBox; objectName: "options.skipReadyCheck"; Layout.columnSpan: 2 }
                    Caption { text: qsTr("Automatic Multipick") }
                    CheckedSpin { id: autoMultiPickBox; objectName: "options.autoMultiPick"; from: 1; to: 2; Layout.columnSpan: 2 }
                    Caption { text: qsTr("Multipick X error") }
                    CheckedSpin { id: multiPickXErrorBox; objectName: "options.multiPickXError"; from: 0; to: 100; scale: 10 }
                    Unit { text: "mm" }
                    Caption { text: qsTr("Multipick Y error") }
                    CheckedSpin { id: multiPickYErrorBox; objectName: "options.multiPickYError"; from: 0; to: 100; scale: 10 }
                    Unit { text: "mm" }
                    CheckBox { id: autoStartProbeBox; objectName: "options.autoStartProbe"; text: qsTr("Auto-Start Probe"); Layout.columnSpan: 3 }
                    CheckBox { id: isLoggingCvBox; objectName: "options.isLoggingCv"; text: qsTr("Logging Cv"); Layout.columnSpan: 3 }
                }
            }
            Group {
                objectName: "options.quantityEnforcement"
                title: qsTr("Quantity enforcement")
                visible: root.isAdvancedOptionEnabled
                RowLayout {
                    CheckBox { id: autoUseJobQtyBox; objectName: "options.autoUseJobQty"; text: qsTr("Job") }
                    CheckBox { id: autoUseSessionQtyBox; objectName: "options.autoUseSessionQty"; text: qsTr("Session") }
                    CheckBox { id: autoUseProjectQtyBox; objectName: "options.autoUseProjectQty"; text: qsTr("Project") }
                }
            }
            Item { Layout.fillHeight: true }
        }

        TabPane {
            Group {
                title: "Pin3D"
                GridLayout {
                    columns: 3
                    Caption { text: qsTr("Host") }
                    CheckedText {
                        id: pin3dHostBox
                        objectName: "options.pin3dHost"
                        label: qsTr("Pin3D Host")
                        accepts: function (t) { return /^\S+$/.test(t) }
                        Layout.columnSpan: 2
                    }
                    Caption { text: qsTr("Port") }
                    CheckedText {
                        id: pin3dPortBox
                        objectName: "options.pin3dPort"
                        label: qsTr("Pin3D Port")
                        accepts: function (t) { return /^\d+$/.test(t) && Number(t) >= 1 && Number(t) <= 65535 }
                        Layout.columnSpan: 2
                    }
                    Caption { text: qsTr("Stabilization Time") }
                    CheckedSpin {
                        id: pin3dStabilizationTimeBox
                        objectName: "options.pin3dStabilizationTime"
                        to: 10000
                        stepSize: 10
                    }
                    Unit { text: "ms" }
                }
            }
            Group {
                title: qsTr("Programmer")
                GridLayout {
                    columns: 2
                    Caption { text: qsTr("Host") }
                    CheckedText {
                        id: progHostBox
                        objectName: "options.progHost"
                        label: qsTr("Programmer Host")
                        accepts: function (t) { return /^\S+$/.test(t) }
                    }
                    Caption { text: qsTr("Port") }
                    CheckedText {
                        id: progPortBox
                        objectName: "options.progPort"
                        label: qsTr("Programmer Port")
                        accepts: function (t) { return /^\d+$/.test(t) && Number(t) >= 1 && Number(t) <= 65535 }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Label {
        objectName: "options.error"
        Layout.fillWidth: true
        Layout.leftMargin: 6
        Layout.rightMargin: 6
        color: "red"
        wrapMode: Text.Wrap
        text: root.error
    }

    RowLayout {
        Layout.margins: 6
        Layout.topMargin: 0
        spacing: 10
        Button {
            objectName: "options.defaults"
            text: qsTr("Defaults")
            onClicked: defaultsDialog.open()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "options.cancel"
            text: qsTr("Cancel")
            onClicked: {
                root.confirmed = false
                root.closeSignal()
            }
        }
        Button {
            objectName: "options.confirm"
            text: qsTr("Confirm")
            onClicked: {
                if (!root.check())
                    return
                root.confirmed = true
                root.closeSignal()
            }
        }
    }

    MessageDialog {
        id: defaultsDialog
        objectName: "options.defaultsDialog"
        title: qsTr("Confirmation")
        text: qsTr("Are you sure you want to proceed?")
        buttons: MessageDialog.Ok | MessageDialog.Cancel
        onAccepted: {
            console.debug("User accepted.")
            root.make_defaults()
        }
        onRejected: console.debug("User canceled.")
    }

    Component.onCompleted: loadSignal()
}
