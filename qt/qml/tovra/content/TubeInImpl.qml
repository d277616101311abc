import QtQuick

// The input tube feeder.
TubeFeederImpl {
    property var tubeIn: null
    feeder: tubeIn
}
