import QtQuick
import tovra

// Where the manual part handling takes its part from: the options' default unit, socket
// and nozzle, read at each use.
QtObject {
    readonly property var devices: [UiDevice0, UiDevice1, UiDevice2, UiDevice3, UiDevice4, UiDevice5, UiDevice6,
        UiDevice7]
    function socket() {
        const device = devices[UiOption.defaultDev]
        return device ? device["socket" + UiOption.defaultSkt] : null
    }
    function nozzle() {
        return UiOption.defaultNozzle
    }
}
