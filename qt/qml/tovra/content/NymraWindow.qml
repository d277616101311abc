import QtCore
import QtQuick
import QtQuick.Controls
import Qt.labs.settings
import tovra

// The programmer-unit simulator: it exists, and serves on port 8080, only while this
// window is shown; every reply it gives follows the fields, which are kept in an INI
// file of the user's configuration folder.
SecondaryWindow {
    id: root
    title: "Halvorin-NG"
    width: 1600
    height: 900
    minimumWidth: 0
    minimumHeight: 0
    color: palette.window

    restoreWhenShown: true

    content: Item {
        id: pane
        anchors.fill: parent
        anchors.margins: 20

        // Caption, simulator property, kind ("number", "wait", "ratio", "text", "list"),
        // field default and key in the file.
        readonly property var rows: [
            ["buggy_wait", "buggyWait", "wait", "10", "buggyWait"],
            ["wait", "wait", "wait", "10", "wait"],
            ["empty_wait", "emptyWait", "wait", "10", "emptyWait"],
            ["ready_to_run_wait", "readyToRunWait", "wait", "10", "readyToRunWait"],
            ["opinfo_ratio", "opinfoRatio", "ratio", "0.9", "opinfoRatio"],
            ["empty_ratio", "emptyRatio", "ratio", "0.9", "emptyRatio"],
            ["ready_to_run_ratio", "readyToRunRatio", "ratio", "0.9", "readyToRunRatio"],
            ["mounted_adapter_check_pass_ratio", "mountedAdapterCheckPassRatio", "ratio", "0.9",
             "mountedAdapterCheckPassRatio"],
            ["name", "name", "text", "fake", "name"],
            ["mode", "mode", "text", "S4", "mode"],
            ["device", "device", "text", "fake", "device"],
            ["sid", "sid", "text", "fake", "sid"],
            ["checksum", "checksum", "text", "fake", "checksum"],
            ["barcode", "barcode", "text", "fake", "barcode"],
            ["project_barcode", "projectBarcode", "text", "fake", "projectBarcode"],
            ["vendor", "vendor", "text", "fake", "vendor"],
            ["category", "category", "text", "fake", "category1"],
            ["inst", "inst", "text", "fake", "inst"],
            ["ic", "ic", "text", "fake", "ic"],
            ["ic_composite_code", "icCompositeCode", "text", "fake", "icCompositeCode"],
            ["layer", "layer", "text", "fake", "layer"],
            ["loc", "loc", "text", "fake", "loc"],
            ["valid", "valid", "text", "fake", "valid"],
            ["why", "why", "list", "1,2,3,4,5,6,7,9", "why"]]

        // Hands a field's text to the simulator; false, changing nothing, for a number
        // that is no finite number or lies outside its range.
        function apply(row, text) {
            const kind = row[2]
            if (kind === "text") {
                nymra[row[1]] = text
                return true
            }
            if (kind === "list") {
                nymra[row[1]] = text.split(",")
                return true
            }
            const value = text.trim() === "" ? NaN : Number(text)
            const usable = isFinite(value) && value >= 0 && (kind !== "ratio" || value <= 1)
            if (usable)
                nymra[row[1]] = value
            return usable
        }

        Nymra {
            id: nymra
        }

        Settings {
            id: store
            fileName: String(StandardPaths.writableLocation(StandardPaths.AppConfigLocation))
                      .replace(/^file:\/\//, "") + "/nymra.ini"
            property string buggyWait: "10"
            property string wait: "10"
            property string emptyWait: "10"
            property string readyToRunWait: "10"
            property string opinfoRatio: "0.9"
            property string emptyRatio: "0.9"
            property string readyToRunRatio: "0.9"
            property string mountedAdapterCheckPassRatio: "0.9"
            property string name: "fake"
            property string mode: "S4"
            property string device: "fake"
            property string sid: "fake"
            property string checksum: "fake"
            property string barcode: "fake"
            property string projectBarcode: "fake"
            property string vendor: "fake"
            property string category1: "fake"
            property string inst: "fake"
            property string ic: "fake"
            property string icCompositeCode: "fake"
            property string layer: "fake"
            property string loc: "fake"
            property string valid: "fake"
            property string why: "1,2,3,4,5,6,7,9"

            Component.onDestruction: {
                console.log("Settings destructed")
                store.sync()
            }
        }

        Switch {
            objectName: "nymra.listening"
            anchors.left: parent.left
            anchors.top: parent.top
            enabled: false
            checked: nymra.isOn
            text: qsTr("Listening")
        }
        // Another program holds the port (the simulator of the run script does).
        Label {
            objectName: "nymra.notListening"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 48
            visible: nymra.listenError !== ""
            color: "#b00000"
            wrapMode: Text.Wrap
            text: qsTr("Not listening on port %1: %2. Another program holds the port; close it, then open this window again.")
                  .arg(nymra.port).arg(nymra.listenError)
        }

        Column {
            anchors.centerIn: parent
            spacing: 2
            Repeater {
                model: pane.rows
                Row {
                    required property var modelData
                    spacing: 6
                    Label {
                        width: 200
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: modelData[0]
                    }
                    TextField {
                        id: field
                        // The text does not make a number the simulator can take.
                        property bool bad: false
                        objectName: "nymra." + modelData[1]
                        width: 360
                        color: bad ? "red" : palette.text
                        text: store[modelData[4]]
                        // The stored text arrives after the field is made: every text goes
                        // to the simulator, only the operator's edits to the file.
                        onTextChanged: bad = !pane.apply(modelData, text)
                        onTextEdited: store[modelData[4]] = text
                    }
                }
            }
        }
    }
}
