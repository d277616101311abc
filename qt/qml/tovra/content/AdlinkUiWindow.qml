import QtQuick

// The two motion cards live: every digital input and output, with outputs switched by
// hand, and each axis's status, parameters and positions.
SecondaryWindow {
    id: root
    title: qsTr("Adlink")
    minimumWidth: 1600
    minimumHeight: 900
    width: 1600
    height: 900
    color: Qt.lighter("gray", 1.5)

    content: AdlinkImpl {}
}
