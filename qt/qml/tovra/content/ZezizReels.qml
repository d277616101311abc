import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.LocalStorage
import Qt.labs.settings
import tovra

// The reels scanned into the two reel feeders, per job, in a small database of the QML
// engine's own: each scan is recorded and adds the label's quantity to its feeder's;
// "Print" sends the newest label with the job and project to the label printer.
// Not named after the end user: the module already has a type of that name.
Pane {
    id: root
    // The job whose reels are listed and to which scans are recorded.
    property string job: UiJob.name
    // Set while the panel is on show. Only a panel on show writes its quantities back
    // into the feeders: a hidden one would silently undo capacities set elsewhere.
    property bool shown: false
    property string message: ""
    // The list as rich text, one line a reel.
    property string listing: ""
    property var db: null

    readonly property var feeders: [UiReelIn1, UiReelIn2]
    readonly property var qtyFields: [qty1, qty2]
    // A label: nine fields split by "{"; surplus separators stay in the first.
    readonly property var labelPattern: /^(.*)\{([^{]*)\{([^{]*)\{([^{]*)\{([^{]*)\{([^{]*)\{([^{]*)\{([^{]*)\{([^{]*)$/
    readonly property var fullLabelPattern: /^(.+)\{([^{]+)\{([^{]+)\{([^{]+)\{([^{]+)\{([^{]+)\{([^{]+)\{([^{]+)\{([^{]+)$/

    visible: shown
    implicitWidth: 640
    implicitHeight: 480

    // A whole number at the start of text, or null.
    function leadingWhole(text) {
        const m = /^\s*(\d+)/.exec(text)
        return m ? Number(m[1]) : null
    }

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    function openDb() {
        try {
            root.db = LocalStorage.openDatabaseSync("Reels2", "", "reels information", 1000000)
        } catch (e) {
            console.error("Error opening database: " + e)
            return
        }
        try {
            root.db.transaction(tx => tx.executeSql(
                "CREATE TABLE IF NOT EXISTS reels2 (job text, reel text, date datetime default current_timestamp)"))
        } catch (e) {
            console.error("Error creating table in database: " + e)
        }
    }

    // Runs work in a transaction of its own; false, with the failure shown, when it fails.
    function run(work) {
        if (!root.db) {
            root.message = qsTr("No reel database.")
            return false
        }
        try {
            root.db.transaction(work)
            return true
        } catch (e) {
            console.error("reels:", e)
            root.message = String(e)
            return false
        }
    }

    function list() {
        let lines = ""
        const ok = run(tx => {
            const rs = tx.executeSql("SELECT rowid, job, reel, date FROM reels2 WHERE job = ? ORDER BY rowid DESC",
                                     [root.job])
            for (let i = 0; i < rs.rows.length; ++i) {
                const row = rs.rows.item(i)
                lines += String(row.rowid).padStart(4, "\u00a0") + ", " + escapeHtml(row.job) + ", " +
                    escapeHtml(row.reel) + ", " + row.date + " <br />"
            }
        })
        root.listing = ok ? lines : ""
    }

    // Each field takes its feeder's quantity, but for those in keep.
    function takeQuantities(keep) {
        for (let n = 0; n < 2; ++n) {
            if (keep && keep[n])
                continue
            root.qtyFields[n].text = String(root.feeders[n].ioCap)
            root.qtyFields[n].color = "black"
        }
    }

    // Only a whole number within an int reaches a feeder; any other text stays, marked.
    // Which fields were refused, by index.
    function writeBack() {
        const refused = [false, false]
        for (let n = 0; n < 2; ++n) {
            const field = root.qtyFields[n]
            const text = field.text.trim()
            if (/^\d+$/.test(text) && Number(text) <= 2147483647) {
                root.feeders[n].ioCap = Number(text)
                field.color = "black"
                continue
            }
            refused[n] = true
            field.color = "red"
            root.message = qsTr("Quantity %1 is not a whole number: the feeder keeps %2.")
                .arg(n + 1).arg(root.feeders[n].ioCap)
            console.warn(root.message)
        }
        return refused
    }

    function scan(field, timer, n) {
        field.color = "red"
        const reel = field.text.trim()
        const m = root.labelPattern.exec(reel)
        if (!m)
            return
        field.color = "green"
        partNo.text = m[1].trim()
        labelQty.text = m[2].trim()
        vendor.text = m[4].trim()
        dateCode.text = m[5]
        let id = null
        if (!run(tx => {
            tx.executeSql("INSERT INTO reels2 VALUES(?, ?, current_timestamp)", [root.job, reel])
            id = tx.executeSql("SELECT last_insert_rowid() AS id").rows.item(0).id
        }))
            return
        root.listing += id + ", " + escapeHtml(root.job) + ", " + escapeHtml(reel) + " <br />"
        field.enabled = false
        timer.start()

        const add = leadingWhole(m[2].trim())
        const qtyField = root.qtyFields[n - 1]
        const current = leadingWhole(qtyField.text)
        if (add === null) {
            root.message = qsTr("The label's quantity is not a whole number: nothing added.")
            return
        }
        if (current === null) {
            qtyField.color = "red"
            root.message = qsTr("Quantity %1 is not a whole number: nothing added.").arg(n)
            return
        }
        qtyField.text = String(current + add)
        qtyField.color = "black"
    }

    function clearReels() {
        if (!run(tx => tx.executeSql("DELETE FROM reels2;")))
            return
        root.listing = ""
        qty1.text = "0"
        qty2.text = "0"
    }

    function printLabel() {
        root.message = ""
        let row = null
        if (!run(tx => { row = tx.executeSql("SELECT MAX(rowid) AS id, job, reel, date FROM reels2;").rows.item(0) }))
            return
        if (!row || row.reel === null || row.reel === undefined) {
            root.message = qsTr("no record found.")
            return
        }
        const m = root.fullLabelPattern.exec(row.reel)
        const fields = m ? m.slice(1, 10).map(f => f.trim()) : ["", "", "", "", "", "", "", "", ""]
        const conf = UiProject.conf()
        if (!conf || Object.keys(conf).length === 0) {
            root.message = qsTr("configuration is empty.")
            return
        }
        const member = key => conf[key] === undefined || conf[key] === null ? "" : String(conf[key])
        const names = ["ic", "qty", "unit", "vendor", "dc", "sn", "ticket", "invoice", "seq", "mo", "category", "layer",
                       "loc"]
        const values = fields.concat([UiJob.name, member("category"), member("layer"), member("loc")])
        // Each value encoded: a "&", "#" or "?" in a label adds or changes no parameter.
        const query = names.map((name, i) => name + "=" + encodeURIComponent(values[i])).join("&")
        const addr = addrField.text.trim()
        const hostPort = /^([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:(\d{1,5}))?$/.exec(addr)
        if (!hostPort || (hostPort[3] !== undefined && Number(hostPort[3]) > 65535)) {
            root.message = qsTr("Printer address is not host[:port]: %1").arg(addr)
            return
        }
        console.info("reels: project info", JSON.stringify(UiProject.info()))
        if (!Qt.openUrlExternally("http://" + addr + "/direct/?" + query))
            root.message = qsTr("No browser could be started.")
    }

    onJobChanged: {
        // What was scanned since the window opened goes into the feeders before the
        // fields are read again.
        const refused = root.shown ? writeBack() : null
        list()
        takeQuantities(refused)
    }

    Component.onCompleted: {
        root.message = ""
        openDb()
        list()
        takeQuantities()
    }
    Component.onDestruction: {
        if (root.shown)
            writeBack()
    }

    Settings {
        property alias addr: addrField.text
    }

    Timer {
        id: timer1
        interval: 1000
        onTriggered: barcode1.reset()
    }
    Timer {
        id: timer2
        interval: 1000
        onTriggered: barcode2.reset()
    }

    component BarcodeField: TextField {
        Layout.fillWidth: true
        font.bold: true
        font.family: "Consolas"
        font.pixelSize: 16
        placeholderText: "掃入條碼 ..."
        function reset() {
            clear()
            color = "black"
            enabled = true
        }
    }

    ColumnLayout {
        anchors.fill: parent

        Button {
            objectName: "job.reels.clear"
            text: qsTr("Clear")
            onClicked: root.clearReels()
        }
        RowLayout {
            Label { text: "條碼 (1):" }
            BarcodeField {
                id: barcode1
                objectName: "job.reels.barcode1"
                Keys.onReturnPressed: root.scan(barcode1, timer1, 1)
                Keys.onEnterPressed: root.scan(barcode1, timer1, 1)
            }
            Label { text: qsTr("Quantity") }
            TextField {
                id: qty1
                objectName: "job.reels.qty1"
                Layout.preferredWidth: 60
                text: "0"
            }
        }
        RowLayout {
            Label { text: "條碼 (2):" }
            BarcodeField {
                id: barcode2
                objectName: "job.reels.barcode2"
                Keys.onReturnPressed: root.scan(barcode2, timer2, 2)
                Keys.onEnterPressed: root.scan(barcode2, timer2, 2)
            }
            Label { text: qsTr("Quantity") }
            TextField {
                id: qty2
                objectName: "job.reels.qty2"
                Layout.preferredWidth: 60
                text: "0"
            }
        }
        RowLayout {
            spacing: 10
            RowLayout {
                spacing: 5
                Label { text: "料号：" }
                TextField { id: partNo; objectName: "job.reels.partNo"; readOnly: true; Layout.fillWidth: true }
            }
            RowLayout {
                spacing: 5
                Label { text: "产商：" }
                TextField { id: vendor; objectName: "job.reels.vendor"; readOnly: true; Layout.fillWidth: true }
            }
            RowLayout {
                spacing: 5
                Label { text: "周期：" }
                TextField { id: dateCode; objectName: "job.reels.dateCode"; readOnly: true; Layout.fillWidth: true }
            }
            RowLayout {
                spacing: 5
                Label { text: "数量：" }
                TextField { id: labelQty; objectName: "job.reels.labelQty"; readOnly: true; Layout.fillWidth: true }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "job.reels.list"
                readOnly: true
                textFormat: TextEdit.RichText
                font.family: "Consolas"
                text: root.listing
            }
        }
        RowLayout {
            TextField {
                id: addrField
                objectName: "job.reels.addr"
                text: "localhost:8008"
            }
            Button {
                objectName: "job.reels.print"
                text: qsTr("Print")
                onClicked: root.printLabel()
            }
            Label {
                objectName: "job.reels.message"
                Layout.fillWidth: true
                color: "red"
                text: root.message
            }
        }
    }
}
