import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra
import "utils.mjs" as Utils

// The parcel rows stored on one chosen day (the UTC day of each row's latest write),
// with a calendar to choose the day.
RowLayout {
    id: root
    anchors.fill: parent
    anchors.margins: 10

    ParcelsReportModel {
        id: report
    }
    ParcelsReportFilterModel {
        id: shown
        parcels: report
    }

    // Parcel ids run to seven digits and more: their column is wider than the others' 36.
    readonly property var columnWidths: [96, 96, 180, 96, 520]
    // The time column takes its 520 where the view has them, otherwise what is left of
    // the view, and never less than its text: centred in 520 it would be cut at the
    // view's edge.
    function columnWidth(column) {
        const width = root.columnWidths[column] ?? 120
        if (column !== root.columnWidths.length - 1)
            return width
        const before = root.columnWidths.slice(0, column).reduce((sum, w) => sum + w, 0)
        return Math.min(width, Math.max(timeText.width + 16, table.width - before))
    }

    TextMetrics {
        id: timeText
        font: Constants.fancy
        text: "0000-00-00 00:00:00.000"
    }

    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value
    }
    function dayText(year, month, day) {
        return year + "-" + twoDigits(month + 1) + "-" + twoDigits(day)
    }
    // The calendar day of a date that came from a C++ day, which arrives as the start of
    // that day in UTC or in local time.
    function dayOf(date) {
        const utc = date.getUTCHours() === 0 && date.getUTCMinutes() === 0
        return utc ? [date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()]
                   : [date.getFullYear(), date.getMonth(), date.getDate()]
    }
    // Noon, so that the day stays the same whatever the conversion's time zone.
    function choose(year, month, day) {
        report.setDateUi(new Date(year, month, day, 12))
    }
    function chooseToday() {
        const today = new Date()
        yearBox.value = today.getFullYear()
        monthBox.currentIndex = today.getMonth()
        choose(today.getFullYear(), today.getMonth(), today.getDate())
    }

    Component.onCompleted: {
        const today = new Date()
        choose(today.getFullYear(), today.getMonth(), today.getDate())
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true

        Pane {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                Label {
                    objectName: "parcelsReport.date"
                    text: Utils.formatLocaleDay(new Date(...root.dayOf(report.date)), Qt.locale())
                }
                Item { Layout.fillWidth: true }
                Label { text: qsTr("Qty") }
                Label {
                    objectName: "parcelsReport.qty"
                    text: report.dayCount
                }
            }
        }

        Pane {
            Layout.fillWidth: true
            Layout.fillHeight: true
            GridLayout {
                anchors.fill: parent
                columns: 2
                columnSpacing: 0
                rowSpacing: 0

                Item {
                    implicitWidth: 1
                    implicitHeight: 1
                }
                HorizontalHeaderView {
                    syncView: table
                    clip: true
                    Layout.fillWidth: true
                }
                VerticalHeaderView {
                    syncView: table
                    clip: true
                    Layout.fillHeight: true
                }
                TableView {
                    id: table
                    objectName: "parcelsReport.table"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: shown
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    columnWidthProvider: column => root.columnWidth(column)
                    onWidthChanged: forceLayout()
                    selectionModel: ItemSelectionModel {
                        model: shown
                    }
                    ScrollBar.horizontal: ScrollBar {
                        height: 6
                    }
                    ScrollBar.vertical: ScrollBar {
                        width: 6
                    }
                    // The view reads no further page by itself.
                    onAtYEndChanged: if (atYEnd && shown.canFetchMore(shown.index(-1, -1)))
                                         shown.fetchMore(shown.index(-1, -1))

                    delegate: Rectangle {
                        required property var display
                        required property bool current
                        required property int row
                        required property int column
                        implicitWidth: 120
                        implicitHeight: 32
                        color: row === table.currentRow ? Qt.rgba(1, 0, 0, 0.3) : Qt.rgba(0, 0, 0, 0.3)
                        Text {
                            anchors.centerIn: parent
                            font: Constants.fancy
                            text: parent.display === undefined || parent.display === null ? "NULL" : String(parent.display)
                        }
                        TapHandler {
                            onTapped: table.selectionModel.setCurrentIndex(shown.index(row, column),
                                                                           ItemSelectionModel.NoUpdate)
                        }
                    }
                }
            }
        }
    }

    GroupBox {
        Layout.alignment: Qt.AlignTop
        label: RowLayout {
            SpinBox {
                id: yearBox
                objectName: "parcelsReport.year"
                Layout.preferredWidth: 72
                from: 2023
                to: 2099
                value: new Date().getFullYear()
                textFromValue: value => String(value)
            }
            ComboBox {
                id: monthBox
                objectName: "parcelsReport.month"
                Layout.preferredWidth: 60
                // "JAN" .. "DEC" in English, the month names of the interface's language else.
                model: [...Array(12).keys()].map(m => Qt.locale().standaloneMonthName(m, Locale.ShortFormat).toUpperCase())
                currentIndex: new Date().getMonth()
            }
            Button {
                objectName: "parcelsReport.today"
                Layout.preferredWidth: 60
                text: qsTr("Today")
                onClicked: root.chooseToday()
            }
        }

        GridLayout {
            columns: 2
            Item {
                implicitWidth: 1
                implicitHeight: 1
            }
            DayOfWeekRow {
                locale: grid.locale
                Layout.fillWidth: true
            }
            WeekNumberColumn {
                month: grid.month
                year: grid.year
                locale: grid.locale
                Layout.fillHeight: true
            }
            MonthGrid {
                id: grid
                month: monthBox.currentIndex
                year: yearBox.value
                locale: Qt.locale()
                Layout.fillWidth: true
                Layout.fillHeight: true
                readonly property string chosen: root.dayText(...root.dayOf(report.date))
                delegate: Text {
                    required property var model
                    readonly property string day: root.dayText(model.year, model.month, model.day)
                    objectName: "parcelsReport.day." + day
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    // Hidden, but in its place: the grid closes the gaps of invisible days.
                    opacity: model.month === grid.month ? 1 : 0
                    enabled: model.month === grid.month
                    text: model.day
                    color: day === grid.chosen ? (model.today ? "yellow" : "green") : (model.today ? "red" : "black")
                }
                onClicked: date => root.choose(...root.dayOf(date))
            }
        }
    }
}
