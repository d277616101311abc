import QtQuick
import tovra

// The operator options: loaded into the content when it is built, written back in one go
// on Confirm and announced once; anything else leaves them as they were.
SecondaryWindow {
    id: root
    title: qsTr("Options")
    minimumHeight: 900
    height: 900

    // In the order they are written back.
    readonly property var names: ["speed", "alarmBuzz", "maxFailInRow", "maxFailInRowOnDevice", "slotPickGap",
        "slotPickStableTime", "slotPlaceGap", "slotPlacePuffTime", "slotPlaceStableTime", "socketPickGap",
        "socketPickStableTime", "socketPlaceGap", "socketPlacePuffTime", "socketPlaceStableTime", "emptySocketCheck",
        "emptyVisualCheck", "icSocketCorrection", "icOpTimeout", "stopAtFailInRow", "stopAtFailInRowOnDevice",
        "stopAtNgFull", "dryRun", "autoUpdateHwInfo", "autoCvForInpick", "clampOffWaitTime", "clampOnWaitTime",
        "autoUseJobQty", "autoUseProjectQty", "autoUseSessionQty", "reelinWaitTime", "autoMultiPick",
        "skipReadyCheck", "multiPickXError", "multiPickYError", "autoStartProbe", "pin3dStabilizationTime",
        "pin3dHost", "pin3dPort", "progHost", "progPort", "isAdapterMatchChecked", "isAdapterMatchUsed",
        "isLoggingCv", "cvThreshold"]
    // Held in tenths of a millimetre by the controls.
    readonly property var tenths: ["socketPickGap", "socketPlaceGap", "slotPickGap", "slotPlaceGap",
        "multiPickXError", "multiPickYError"]
    // Edited as text, written as numbers.
    readonly property var typedNumbers: ["pin3dPort", "progPort", "cvThreshold"]

    // From the option object or a map of option values with the same names.
    function load(impl, values) {
        for (const name of names) {
            const value = values[name]
            if (tenths.includes(name))
                // Tenths are kept, finer parts dropped; 2.3 * 10 must stay 23.
                impl[name] = Math.trunc(Number((value * 10).toFixed(6)))
            else if (typedNumbers.includes(name))
                impl[name] = String(value)
            else
                impl[name] = value
        }
    }
    function store(impl) {
        for (const name of names) {
            const value = impl[name]
            if (tenths.includes(name))
                UiOption[name] = value / 10
            else if (typedNumbers.includes(name))
                UiOption[name] = Number(String(value).trim())
            else
                UiOption[name] = value
        }
        UiOption.updated()
    }

    content: OptionsImpl {
        id: impl
        isAdvancedOptionEnabled: UiConfig.isAdvancedOptionEnabled
        Component.onCompleted: root.load(impl, UiOption)
        onDefaultsWanted: root.load(impl, UiOption.windowDefaults())
        onCloseSignal: {
            if (impl.confirmed)
                root.store(impl)
            root.visible = false
        }
    }
}
