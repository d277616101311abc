import QtQuick

// The output tube feeder.
TubeFeederImpl {
    property var tubeOut: null
    feeder: tubeOut
}
