import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The activity, the next parcel id, the media roles and the defaults of manual actions.
ToolBar {
    id: root
    readonly property int activeId: UiActiveObject.activeId
    readonly property bool idle: activeId >= 0 && activeId < 800
    readonly property string quickIo: UiConfig.quickIo

    // The other side of the input/output pair once chosen is set on one side: a tray
    // chosen where the other side is TrayX, or TrayX chosen, carries the other side with
    // it; otherwise the other side stays.
    function pairedWith(chosen, other) {
        const tray = chosen === Io.IOTRAYX || chosen === Io.IOTRAYM || chosen === Io.IOTRAYA
        return tray && (chosen === Io.IOTRAYX) !== (other === Io.IOTRAYX) ? chosen : other
    }

    function activityWord(id) {
        switch (id) {
        case -3: return "initing"
        case -2: return "booting"
        case -1: return "probing"
        case 0: return "idle"
        case 1: return "ready"
        case 2: return "stop"
        case 3: return "warning"
        case 4: return "error"
        }
        return id >= 800 ? "busy" : "setup"
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        Label {
            objectName: "footer.activity"
            text: root.activityWord(root.activeId) + " [" + root.activeId + "]"
        }
        Label {
            objectName: "footer.halting"
            text: root.activeId >= 800 && UiActiveObject.isHalting ? qsTr("Halting") : ""
        }
        Label {
            objectName: "footer.stopping"
            text: root.activeId >= 800 && UiActiveObject.isStopping ? qsTr("Stopping") : ""
        }
        ToolSeparator { visible: UiOption.progHost !== "localhost" }
        Label {
            objectName: "footer.nymra"
            visible: UiOption.progHost !== "localhost"
            text: "nymra: [" + UiOption.progHost + "]"
        }
        Item { Layout.fillWidth: true }
        Label { text: qsTr("Next") }
        Label {
            objectName: "footer.nextParcelId"
            text: UiDataParcelsModel.nextParcelId
        }

        // Each role is chosen with the other three as they stand: roles no run can work
        // are refused, the reason in the error list, and the choice shows the role as it is.
        // TrayX is input and output at once: a tray chosen on one side takes the other side
        // into or out of TrayX with it (any other medium leaves it to the rule).
        Label { text: qsTr("Input") }
        RoleCombo {
            id: inputRole
            objectName: "footer.input"
            enabled: root.idle && root.quickIo.indexOf("input") >= 0
            model: [{ text: qsTr("TrayX"), value: Io.IOTRAYX }, { text: qsTr("TrayM"), value: Io.IOTRAYM },
                    { text: qsTr("TrayA"), value: Io.IOTRAYA }, { text: qsTr("ReelIn"), value: Io.IOREELIN },
                    { text: qsTr("TubeIn"), value: Io.IOTUBEIN }]
            option: UiOption.ioInput
            onChosen: function (value) {
                if (!UiInitializer.chooseRolesUi(value, root.pairedWith(value, UiOption.ioOutput), UiOption.ioAux,
                                                 UiOption.ioNg))
                    inputRole.select()
            }
        }
        Label { text: qsTr("Output") }
        RoleCombo {
            id: outputRole
            objectName: "footer.output"
            enabled: root.idle && root.quickIo.indexOf("output") >= 0
            model: [{ text: qsTr("TrayX"), value: Io.IOTRAYX }, { text: qsTr("TrayM"), value: Io.IOTRAYM },
                    { text: qsTr("TrayA"), value: Io.IOTRAYA }, { text: qsTr("ReelOut"), value: Io.IOREELOUT },
                    { text: qsTr("TubeOut"), value: Io.IOTUBEOUT }]
            option: UiOption.ioOutput
            onChosen: function (value) {
                if (!UiInitializer.chooseRolesUi(root.pairedWith(value, UiOption.ioInput), value, UiOption.ioAux,
                                                 UiOption.ioNg))
                    outputRole.select()
            }
        }
        Label { text: qsTr("Aux") }
        RoleCombo {
            id: auxRole
            objectName: "footer.aux"
            enabled: root.idle && root.quickIo.indexOf("auxiliary") >= 0
            model: [{ text: qsTr("None"), value: Io.IONONE }, { text: qsTr("TrayM"), value: Io.IOTRAYM },
                    { text: qsTr("TrayA"), value: Io.IOTRAYA }, { text: qsTr("ReelIn"), value: Io.IOREELIN },
                    { text: qsTr("TubeIn"), value: Io.IOTUBEIN }]
            option: UiOption.ioAux
            onChosen: function (value) {
                if (!UiInitializer.chooseRolesUi(UiOption.ioInput, UiOption.ioOutput, value, UiOption.ioNg))
                    auxRole.select()
            }
        }
        Label { text: qsTr("Ng") }
        RoleCombo {
            id: ngRole
            objectName: "footer.ng"
            enabled: root.idle && root.quickIo.indexOf("no-good") >= 0
            model: [{ text: qsTr("TrayM"), value: Io.IOTRAYM }, { text: qsTr("TrayA"), value: Io.IOTRAYA },
                    { text: qsTr("TrayNG"), value: Io.IOTRAYNG }, { text: qsTr("ReelOut"), value: Io.IOREELOUT },
                    { text: qsTr("TubeOut"), value: Io.IOTUBEOUT }]
            option: UiOption.ioNg
            onChosen: function (value) {
                if (!UiInitializer.chooseRolesUi(UiOption.ioInput, UiOption.ioOutput, UiOption.ioAux, value))
                    ngRole.select()
            }
        }

        Label { text: qsTr("Nozzle") }
        RoleCombo {
            objectName: "footer.nozzle"
            implicitContentWidthPolicy: ComboBox.WidestText
            model: ["N1", "N2", "N3", "N4"]
            option: UiOption.defaultNozzle
            onChosen: function (index) { UiOption.defaultNozzle = index }
        }
        Label { text: qsTr("Device") }
        RoleCombo {
            objectName: "footer.device"
            implicitContentWidthPolicy: ComboBox.WidestText
            model: ["D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8"]
            option: UiOption.defaultDev
            onChosen: function (index) { UiOption.defaultDev = index }
        }
        Label { text: qsTr("Socket") }
        RoleCombo {
            objectName: "footer.socket"
            implicitContentWidthPolicy: ComboBox.WidestText
            model: ["S1", "S2", "S3", "S4"].slice(0, Math.max(0, Math.min(4, UiProject.size)))
            option: UiOption.defaultSkt
            onChosen: function (index) { UiOption.defaultSkt = index }
        }
        RoleCombo {
            objectName: "footer.speed"
            model: [qsTr("Crawl"), qsTr("Low"), qsTr("Medium"), qsTr("High")]
            option: UiOption.speed
            onChosen: function (index) { UiOption.speed = index }
        }
        Label {
            objectName: "footer.dryrun"
            Layout.preferredWidth: 40
            visible: UiOption.dryRun
            text: qsTr("Dryrun")
        }
    }
}
