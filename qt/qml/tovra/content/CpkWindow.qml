import QtQuick

// The gantry's repeatability on the CPK mark: samples, runs and their export.
SecondaryWindow {
    title: qsTr("Cpk")
    content: CpkImpl {}
}
