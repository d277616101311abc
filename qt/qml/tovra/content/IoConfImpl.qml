import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// The media roles and the layout of trays, tubes and reels, edited as a copy: load()
// fills the controls once, store() writes them all back, and only after every field
// passed its check.
Item {
    id: root
    signal closeSignal

    readonly property bool endUserZeziz: UiConfig.endUser === "zeziz"
    // Confirming rebuilds the media: only while the machine is idle.
    readonly property bool idle: UiActiveObject.activeId >= 0 && UiActiveObject.activeId < 800
    property string error: ""

    implicitWidth: 1280
    implicitHeight: 1024

    component Caption: Label {
        Layout.preferredWidth: 90
    }
    component Angle: CheckedSpin {
        from: -720
        to: 720
        stepSize: 90
    }
    component GridSpin: CheckedSpin {
        from: 0
        to: 99
        least: 1
    }
    component Capacity: CheckedSpin {
        from: 0
        to: 10000
        editable: true
    }
    // One tube or reel: its orientation, cell number and capacity with its use.
    component Feeder: GroupBox {
        id: feeder
        property string scope: ""
        property alias orientation: orientation
        property alias cell: cell
        property alias capacity: capacity
        property alias use: use
        property var cells: [1, 2, 3, 4, 5, 6, 7, 8]
        property bool cellFixed: false
        // Capacity and use are the end user's own and cannot be changed here.
        property bool capacityLocked: false
        Layout.fillWidth: true
        GridLayout {
            columns: 3
            rowSpacing: 4
            Caption { text: qsTr("Orientation") }
            Angle {
                id: orientation
                objectName: "ioConf." + feeder.scope + ".orientation"
                label: feeder.title + " " + qsTr("Orientation")
            }
            Item { width: 1 }
            Caption { text: qsTr("Cell Number") }
            ComboBox {
                id: cell
                objectName: "ioConf." + feeder.scope + ".cell"
                model: feeder.cells
                enabled: !feeder.cellFixed
            }
            Item { width: 1 }
            Caption { text: qsTr("Capacity") }
            Capacity {
                id: capacity
                objectName: "ioConf." + feeder.scope + ".capacity"
                label: feeder.title + " " + qsTr("Capacity")
                enabled: !feeder.capacityLocked
            }
            CheckBox {
                id: use
                objectName: "ioConf." + feeder.scope + ".use"
                text: qsTr("Use")
                enabled: !feeder.capacityLocked
            }
        }
    }
    // A tray's orientation and size.
    component TrayBox: GroupBox {
        id: tray
        property string scope: ""
        property string name: ""
        property alias pick: pick
        property alias place: place
        property alias rows: rows
        property alias columns: columns
        Layout.fillWidth: true
        GridLayout {
            columns: 5
            rowSpacing: 4
            Caption { text: qsTr("Orientation") }
            Label { text: qsTr("Pick") }
            Angle {
                id: pick
                objectName: "ioConf." + tray.scope + ".pick"
                label: tray.name + " " + qsTr("Pick")
            }
            Label { text: qsTr("Place") }
            Angle {
                id: place
                objectName: "ioConf." + tray.scope + ".place"
                label: tray.name + " " + qsTr("Place")
            }
            Item { width: 1 }
            Label { text: qsTr("Rows") }
            GridSpin {
                id: rows
                objectName: "ioConf." + tray.scope + ".rows"
                label: tray.name + " " + qsTr("Rows")
            }
            Label { text: qsTr("Columns") }
            GridSpin {
                id: columns
                objectName: "ioConf." + tray.scope + ".columns"
                label: tray.name + " " + qsTr("Columns")
            }
        }
    }
    component Role: ColumnLayout {
        id: role
        property alias text: caption.text
        property alias box: box
        property alias boxName: box.objectName
        signal chosen(var value)
        Label { id: caption }
        RoleCombo {
            id: box
            Layout.preferredWidth: 200
            onChosen: function (value) { role.chosen(value) }
        }
    }

    function load() {
        ioInput.box.model = [{text: qsTr("TrayX"), value: Io.IOTRAYX}, {text: qsTr("TrayM"), value: Io.IOTRAYM},
                             {text: qsTr("TrayA"), value: Io.IOTRAYA}, {text: qsTr("ReelIn"), value: Io.IOREELIN},
                             {text: qsTr("TubeIn"), value: Io.IOTUBEIN}]
        ioOutput.box.model = [{text: qsTr("TrayX"), value: Io.IOTRAYX}, {text: qsTr("TrayM"), value: Io.IOTRAYM},
                              {text: qsTr("TrayA"), value: Io.IOTRAYA}, {text: qsTr("ReelOut"), value: Io.IOREELOUT},
                              {text: qsTr("TubeOut"), value: Io.IOTUBEOUT}]
        ioAux.box.model = [{text: qsTr("None"), value: Io.IONONE}, {text: qsTr("TrayM"), value: Io.IOTRAYM},
                           {text: qsTr("TrayA"), value: Io.IOTRAYA}, {text: qsTr("ReelIn"), value: Io.IOREELIN},
                           {text: qsTr("TubeIn"), value: Io.IOTUBEIN}]
        ioNg.box.model = [{text: qsTr("TrayM"), value: Io.IOTRAYM}, {text: qsTr("TrayNG"), value: Io.IOTRAYNG},
                          {text: qsTr("TrayA"), value: Io.IOTRAYA}, {text: qsTr("ReelOut"), value: Io.IOREELOUT},
                          {text: qsTr("TubeOut"), value: Io.IOTUBEOUT}]
        manual.checked = !UiOption.isAutoTray
        ioInput.box.option = UiOption.ioInput
        ioOutput.box.option = UiOption.ioOutput
        ioAux.box.option = UiOption.ioAux
        ioNg.box.option = UiOption.ioNg
        tray.pick.value = UiTrayM.pickAngle
        tray.place.value = UiTrayM.placeAngle
        trayNg.pick.value = UiTrayNg.pickAngle
        trayNg.place.value = UiTrayNg.placeAngle
        tubeIn.orientation.value = UiTubeIn.placeAngle
        tubeOut.orientation.value = UiTubeOut.placeAngle
        reelIn.orientation.value = UiReelIn1.placeAngle
        reelOut.orientation.value = UiReelOut.placeAngle
        tray.rows.value = UiTrayM.trayRows
        tray.columns.value = UiTrayM.trayColumns
        trayNg.rows.value = UiTrayNg.trayRows
        trayNg.columns.value = UiTrayNg.trayColumns
        tubeIn.cell.currentIndex = UiTubeIn.cellNo - 1
        tubeOut.cell.currentIndex = UiTubeOut.cellNo - 1
        reelIn.cell.currentIndex = UiReelIn1.cellNo - 1
        reelOut.cell.currentIndex = UiReelOut.cellNo - 1
        tubeIn.capacity.value = UiTubeIn.ioCap
        tubeIn.use.checked = UiTubeIn.useCap
        tubeOut.capacity.value = UiTubeOut.ioCap
        tubeOut.use.checked = UiTubeOut.useCap
        reelIn.capacity.value = endUserZeziz ? 0 : UiReelIn1.ioCap
        reelIn.use.checked = endUserZeziz ? true : UiReelIn1.useCap
        reelOut.capacity.value = UiReelOut.ioCap
        reelOut.use.checked = UiReelOut.useCap
    }

    // What Confirm would change of the media's shape, capacity and use, as the snapshot
    // sections the machine judges every change of its media by; what stays as it is is
    // left out (a tray given its own size again would be rebuilt empty).
    function mediaChanges() {
        const body = {}
        const change = function (medium, key, value, now) {
            if (value === now)
                return
            const section = body[medium.ioTag] || {}
            section[key] = value
            body[medium.ioTag] = section
        }
        const resize = function (medium, rows, columns) {
            if (rows !== medium.trayRows || columns !== medium.trayColumns)
                change(medium, "RowsAndColumns", [rows, columns])
        }
        for (const t of [UiTrayM, UiTrayA])
            resize(t, tray.rows.current(), tray.columns.current())
        resize(UiTrayNg, trayNg.rows.current(), trayNg.columns.current())
        for (const [medium, feeder] of [[UiTubeIn, tubeIn], [UiTubeOut, tubeOut]])
            change(medium, "cellNo", feeder.cell.currentIndex + 1, medium.cellNo)
        for (const [medium, feeder] of [[UiTubeIn, tubeIn], [UiTubeOut, tubeOut], [UiReelIn1, reelIn],
                                        [UiReelIn2, reelIn], [UiReelOut, reelOut]]) {
            change(medium, "ioCap", feeder.capacity.current(), medium.ioCap)
            change(medium, "useCap", feeder.use.checked, medium.useCap)
        }
        return body
    }

    // The problems of every field, the first named on the error line; none means the
    // controls may be written. Once every field is a value, the machine judges the change
    // of its media as a whole: fewer tubes than hold parts or held mouths, a capacity
    // below a count, the use of a capacity switched on over parts it does not count, a
    // tray resized under recorded parts or held pockets, roles no run can work.
    function check() {
        const fields = [tray.pick, tray.place, tray.rows, tray.columns, trayNg.pick, trayNg.place, trayNg.rows,
                        trayNg.columns, tubeIn.orientation, tubeOut.orientation, reelIn.orientation,
                        reelOut.orientation, tubeIn.capacity, tubeOut.capacity, reelIn.capacity, reelOut.capacity]
        const problems = fields.map(f => f.problem()).filter(p => p !== "")
        if (problems.length === 0) {
            const refusal = UiInitializer.mediaRefusal(mediaChanges())
            if (refusal !== "")
                problems.push(refusal)
            // The roles as Confirm would write them: a box without an entry keeps its option.
            const chosen = (role, now) => role.box.currentIndex >= 0 ? role.box.currentValue : now
            const roles = UiInitializer.rolesRefusal(chosen(ioInput, UiOption.ioInput),
                                                     chosen(ioOutput, UiOption.ioOutput),
                                                     chosen(ioAux, UiOption.ioAux), chosen(ioNg, UiOption.ioNg))
            if (roles !== "")
                problems.push(roles)
        }
        error = problems.join("; ")
        return problems.length === 0
    }

    function store() {
        // A box without an entry has nothing to write: its option stays as it is.
        if (ioInput.box.currentIndex >= 0) UiOption.ioInput = ioInput.box.currentValue
        if (ioOutput.box.currentIndex >= 0) UiOption.ioOutput = ioOutput.box.currentValue
        if (ioAux.box.currentIndex >= 0) UiOption.ioAux = ioAux.box.currentValue
        if (ioNg.box.currentIndex >= 0) UiOption.ioNg = ioNg.box.currentValue
        UiOption.isAutoTray = !manual.checked

        for (const t of [UiTrayM, UiTrayA]) {
            t.pickAngle = tray.pick.current()
            t.placeAngle = tray.place.current()
        }
        UiTrayNg.pickAngle = trayNg.pick.current()
        UiTrayNg.placeAngle = trayNg.place.current()
        for (const r of [UiReelIn1, UiReelIn2]) {
            r.pickAngle = reelIn.orientation.current()
            r.placeAngle = reelIn.orientation.current()
        }
        UiReelOut.pickAngle = reelOut.orientation.current()
        UiReelOut.placeAngle = reelOut.orientation.current()
        UiTubeIn.pickAngle = tubeIn.orientation.current()
        UiTubeIn.placeAngle = tubeIn.orientation.current()
        UiTubeOut.pickAngle = tubeOut.orientation.current()
        UiTubeOut.placeAngle = tubeOut.orientation.current()

        UiTrayM.traySize = Qt.size(tray.columns.current(), tray.rows.current())
        UiTrayA.traySize = Qt.size(tray.columns.current(), tray.rows.current())
        UiTrayNg.traySize = Qt.size(trayNg.columns.current(), trayNg.rows.current())

        UiTubeIn.cellNo = tubeIn.cell.currentIndex + 1
        UiTubeOut.cellNo = tubeOut.cell.currentIndex + 1
        UiReelIn1.cellNo = reelIn.cell.currentIndex + 1
        UiReelIn2.cellNo = reelIn.cell.currentIndex + 1
        UiReelOut.cellNo = reelOut.cell.currentIndex + 1

        UiTubeIn.ioCap = tubeIn.capacity.current()
        UiTubeIn.useCap = tubeIn.use.checked
        UiTubeOut.ioCap = tubeOut.capacity.current()
        UiTubeOut.useCap = tubeOut.use.checked
        for (const r of [UiReelIn1, UiReelIn2]) {
            r.ioCap = reelIn.capacity.current()
            r.useCap = reelIn.use.checked
        }
        UiReelOut.ioCap = reelOut.capacity.current()
        UiReelOut.useCap = reelOut.use.checked
    }

    Component.onCompleted: load()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            spacing: 10
            Role {
                id: ioInput
                text: qsTr("Input")
                boxName: "ioConf.ioInput"
                onChosen: function (value) {
                    if (value === Io.IOTRAYX)
                        ioOutput.box.currentIndex = ioOutput.box.indexOfValue(Io.IOTRAYX)
                }
            }
            Role {
                id: ioOutput
                text: qsTr("Output")
                boxName: "ioConf.ioOutput"
                onChosen: function (value) {
                    if (value === Io.IOTRAYX)
                        ioInput.box.currentIndex = ioInput.box.indexOfValue(Io.IOTRAYX)
                }
            }
            Role {
                id: ioAux
                text: qsTr("Auxilliary")
                boxName: "ioConf.ioAux"
            }
            Role {
                id: ioNg
                text: qsTr("Ng")
                boxName: "ioConf.ioNg"
            }
        }
        TrayBox {
            id: tray
            scope: "tray"
            name: qsTr("Tray")
            label: RowLayout {
                width: tray.availableWidth
                Label { text: qsTr("Tray") }
                Item { Layout.fillWidth: true }
                CheckBox {
                    id: manual
                    objectName: "ioConf.manual"
                    text: qsTr("Manual")
                }
            }
        }
        TrayBox {
            id: trayNg
            scope: "trayNg"
            name: qsTr("TrayNg")
            title: qsTr("TrayNg")
        }
        RowLayout {
            spacing: 10
            Feeder { id: tubeIn; scope: "tubeIn"; title: qsTr("TubeIn") }
            Feeder { id: tubeOut; scope: "tubeOut"; title: qsTr("TubeOut") }
        }
        RowLayout {
            spacing: 10
            Feeder {
                id: reelIn
                scope: "reelIn"
                title: qsTr("ReelIn")
                cells: [1]
                cellFixed: true
                capacityLocked: root.endUserZeziz
            }
            Feeder { id: reelOut; scope: "reelOut"; title: qsTr("ReelOut"); cells: [1, 2, 3, 4]; cellFixed: true }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            spacing: 9
            Label {
                objectName: "ioConf.error"
                Layout.fillWidth: true
                color: "red"
                wrapMode: Text.Wrap
                text: root.error
            }
            Button {
                objectName: "ioConf.cancel"
                text: qsTr("Cancel")
                onClicked: root.closeSignal()
            }
            Button {
                objectName: "ioConf.confirm"
                text: qsTr("Confirm")
                enabled: root.idle
                onClicked: {
                    if (!root.check())
                        return
                    root.store()
                    UiInitializer.newIoUi()
                    root.closeSignal()
                }
            }
        }
    }
}
