import QtQuick

// The eight programmer units, two a row.
Grid {
    id: root
    // Prefix of the objectNames ("<page>.device<n>...").
    property string scope: "devices"

    property alias device0: device0
    property alias device1: device1
    property alias device2: device2
    property alias device3: device3
    property alias device4: device4
    property alias device5: device5
    property alias device6: device6
    property alias device7: device7

    columns: 2
    rows: 4
    spacing: 8

    DeviceImpl { id: device0; scope: root.scope + ".device0"; deviceName: "P1" }
    DeviceImpl { id: device1; scope: root.scope + ".device1"; deviceName: "P2" }
    DeviceImpl { id: device2; scope: root.scope + ".device2"; deviceName: "P3" }
    DeviceImpl { id: device3; scope: root.scope + ".device3"; deviceName: "P4" }
    DeviceImpl { id: device4; scope: root.scope + ".device4"; deviceName: "P5" }
    DeviceImpl { id: device5; scope: root.scope + ".device5"; deviceName: "P6" }
    DeviceImpl { id: device6; scope: root.scope + ".device6"; deviceName: "P7" }
    DeviceImpl { id: device7; scope: root.scope + ".device7"; deviceName: "P8" }
}
