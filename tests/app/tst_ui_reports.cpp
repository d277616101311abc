// The report windows (jobs, projects, sessions, parcels of a day) over records the
// machine stored, and the live list of the parcels it holds.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSqlQuery>

#include <ctime>

// Fills the machine's database through its HTTP routes and by direct SQL, opens each report window
// and compares the rows shown with what the tables hold. One UiWorld and one database serve the
// whole run, so the records of one test are still there in the next, and expected row numbers and
// counts are mostly read back from the database. The slots' order matters: the first test empties
// the tables whose exact contents the second one counts. A report is hidden and shown anew to read
// the tables again, while the list of active parcels follows its model as it changes.
class TstUiReports : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyTablesGiveEmptyLists();
    void jobsAndSessionsWithTheirProjects();
    void projectsAsStored();
    void activeParcelsFollowTheirRecords();
    void parcelsOfTheChosenDay();
    void aLongDayScrollsToItsLastRow();
    void aLongListReadsItsNextPages();

private:
    ActiveObject *active() const { return objectRegistry.activeObject; }
    QSqlDatabase db() const { return ui->machine->sessions.db(); }
    QStringList column(const QString &statement) const { return ui->machine->sessions.column(statement); }
    // A failing QVERIFY inside a helper returns from the helper alone. The failure is recorded,
    // but the calling test goes on to its next line.
    void exec(const QString &statement, const QVariantList &values = {});
    // Shows the window anew (its content built at this showing) and waits for it.
    void show(const QString &window);
    void hide(const QString &window);
    QVariant prop(const QString &name, const char *property) const
    {
        QObject *object = ui->find(name);
        // A missing item gives an invalid QVariant, so a wrong name ends in a failed comparison
        // and not in a crash.
        return object ? object->property(property) : QVariant();
    }
    void postScope(const QString &scope, const QJsonObject &conf);

    std::unique_ptr<UiWorld> ui;
};

void TstUiReports::initTestCase()
{
    // East of UTC: a parcel written late in the UTC evening is on the next local day.
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    // Fixes the grouping of digits, so "99,999" does not depend on the host's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // The tests start from an idle machine, not in the middle of its start-up.
    QVERIFY(ui->waitFor([this] { return active()->activeId() == ActiveObject::ACT_IDLE; }));
}

void TstUiReports::exec(const QString &statement, const QVariantList &values)
{
    // Runs on the same connection as the machine's own session store. Values are bound in the
    // order of their question marks, so quotes inside them, as in O'Brien, need no escaping.
    QSqlQuery query(db());
    QVERIFY2(query.prepare(statement), qPrintable(statement));
    for (const QVariant &value : values)
        query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(statement));
}

void TstUiReports::show(const QString &window)
{
    // Hiding first removes the content if the window was already open. Its lists are then built
    // again and read the tables as they are now.
    hide(window);
    emit active()->windowShow(window);
    auto *shown = qobject_cast<QQuickWindow *>(ui->find(window));
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // The window can be exposed before its content exists; "item" is non-null once the content has
    // been built.
    QVERIFY(ui->waitFor([shown] { return shown->property("item").value<QObject *>() != nullptr; }));
}

void TstUiReports::hide(const QString &window)
{
    emit active()->windowHide(window);
    // The content goes a moment after the window.
    QVERIFY(ui->waitFor(
        [&] { return !ui->visible(window) && !ui->find(window)->property("item").value<QObject *>(); }));
}

void TstUiReports::postScope(const QString &scope, const QJsonObject &conf)
{
    // Sends the object as the JSON body of a POST to the route named after the scope. If the
    // status is not 200, the server's answer becomes the failure message.
    const auto answer = ui->http("POST", QLatin1Char('/') + scope, QJsonDocument(conf).toJson());
    QVERIFY2(answer.status == 200, answer.body.constData());
}

// Runs the same check for three reports whose tables and windows follow one naming scheme. The
// emptied tables are also the starting point of the next test.
void TstUiReports::emptyTablesGiveEmptyLists()
{
    for (const char *scope : {"job", "project", "session"}) {
        const QString table = QLatin1String(scope) + QStringLiteral("9");
        exec(QStringLiteral("DELETE FROM ") + table);
        const QString window =
            QStringLiteral("window%1Report").arg(QChar(scope[0]).toUpper() + QLatin1String(scope + 1));
        show(window);
        QQuickItem *list = ui->shown(QLatin1String(scope) + QStringLiteral("Report.list"));
        QVERIFY2(list, scope);
        QCOMPARE(list->property("count").toInt(), 0);
        hide(window);
    }
}

// Sets up one job for each way of finding a project: none named, one that exists, one that does
// not, and an older record. Two more steps check damaged JSON and the order after an update.
void TstUiReports::jobsAndSessionsWithTheirProjects()
{
    // Through the remote records routes, as a line controller sets them up: each scope
    // is stored when the next one of its kind replaces it.
    postScope(QStringLiteral("project"),
              {{"name", "O'Brien"}, {"qty", 5}, {"is_total", true}, {"line", "L1"}});
    postScope(QStringLiteral("project"), {{"name", "P2"}, {"qty", 1}, {"is_total", false}});
    postScope(QStringLiteral("job"), {{"name", "J-none"}, {"qty", 1}, {"is_total", false}});
    postScope(QStringLiteral("job"),
              {{"name", "J-obrien"}, {"qty", 99999}, {"is_total", true}, {"project", "O'Brien"}});
    postScope(QStringLiteral("job"),
              {{"name", "J-lost"}, {"qty", 3}, {"is_total", false}, {"project", "ghost"}});
    // Replaces J-lost, which is thereby stored with its final values.
    postScope(QStringLiteral("job"), {{"name", "J-open"}, {"qty", 3}, {"is_total", false}});
    // A record of an older program: no redo counts, and one unit of two sockets.
    exec(QStringLiteral("INSERT INTO job9 (name, conf, counter, qty, latest_updated_at, start_at, stop_at) "
                        "VALUES (?, ?, ?, 7, 1, 1700000000, 1700003600)"),
         {QStringLiteral("J-old"), QStringLiteral("{\"project\":\"O'Brien\"}"),
          QStringLiteral("{\"D1\":{\"adapter\":\"A\",\"pass\":[1,2],\"fail\":[0,1],\"redo\":[0,0]},"
                         "\"D2\":{\"adapter\":\"empty\",\"pass\":[4,5],\"fail\":[1,0]}}")});
    // Neither conf nor counter is JSON, so the report has to fall back on the raw text for both.
    exec(QStringLiteral(
        "INSERT INTO job9 (name, conf, counter, latest_updated_at) VALUES ('J-bad', 'x{', 'y', 0)"));
    const QStringList newestFirst =
        column(QStringLiteral("SELECT name FROM job9 ORDER BY latest_updated_at DESC, rowid DESC"));
    // J-open, confirmed last, has its row at once.
    QCOMPARE(newestFirst.size(), 6);
    QCOMPARE(newestFirst.last(), QStringLiteral("J-bad"));

    show(QStringLiteral("windowJobReport"));
    QQuickItem *list = ui->shown(QStringLiteral("jobReport.list"));
    QVERIFY(list);
    QCOMPARE(list->property("count").toInt(), newestFirst.size());
    // Turns a job's name into the prefix of its row: J-bad, last of six, has index 5 and so
    // "jobReport.row5.". The list is captured by reference and has to outlive the lambda.
    const auto rowOf = [&newestFirst](const char *name) {
        return QStringLiteral("jobReport.row%1.").arg(newestFirst.indexOf(QLatin1String(name)));
    };
    // Quantity in the locale's form; the details stay hidden until the switch is on.
    QCOMPARE(ui->text(rowOf("J-obrien") + "qty"), QStringLiteral("99,999"));
    QVERIFY(!ui->visible(rowOf("J-obrien") + "conf"));
    QVERIFY(ui->click(rowOf("J-obrien") + "switch"));
    QVERIFY(ui->waitFor([&] { return ui->visible(rowOf("J-obrien") + "conf"); }));
    const QStringList obrien = column(QStringLiteral("SELECT conf FROM project9 WHERE name = 'O''Brien'"));
    QCOMPARE(obrien.size(), 1);
    // "line" is a field of the project's own configuration, so finding it shows that the posted
    // configuration was stored with its extra fields.
    QVERIFY(obrien.first().contains(QStringLiteral("\"line\"")));
    QCOMPARE(ui->text(rowOf("J-obrien") + "conf"), obrien.first());
    // The three outcomes differ: no project named gives "404", a project that is not in the table
    // gives an empty text, and a known one gives its stored configuration.
    QCOMPARE(ui->text(rowOf("J-none") + "conf"), QStringLiteral("404"));
    QCOMPARE(ui->text(rowOf("J-lost") + "conf"), QString());
    QCOMPARE(ui->text(rowOf("J-old") + "conf"), obrien.first());
    // The number in brackets is the sum of the list before it: 1 + 2 = 3 and 4 + 5 = 9. For D2 the
    // missing redo list leaves an empty text, hence the two spaces, and a sum of 0.
    QCOMPARE(prop(rowOf("J-old") + "counter", "lines").toString(),
             QStringLiteral("D1: A, pass: 1,2 [3], fail: 0,1 [1] , redo: 0,0 [0] <br/>"
                            "D2: empty, pass: 4,5 [9], fail: 1,0 [1] , redo:  [0] <br/>"));
    // What does not parse is shown as it stands.
    QCOMPARE(prop(rowOf("J-bad") + "counter", "lines").toString(), QStringLiteral("y"));
    QCOMPARE(ui->text(rowOf("J-bad") + "conf"), QStringLiteral("x{"));
    // J-old is the last row but one and may lie outside the view. Mode 1 centres it, so that the
    // click on its switch can reach it.
    QMetaObject::invokeMethod(list, "positionViewAtIndex",
                              Q_ARG(int, newestFirst.indexOf(QStringLiteral("J-old"))), Q_ARG(int, 1));
    QVERIFY(ui->click(rowOf("J-old") + "switch"));
    ui->screenshots(QStringLiteral("jobs"));

    // J-none confirmed again and then replaced: its row takes the new quantity and keeps
    // its time (a row's time is that of its last session, and none ran), so where it
    // stands among the rows of that second is no promise; the job confirmed last, a row
    // of the newest second and the newest row, is first at the next showing.
    hide(QStringLiteral("windowJobReport"));
    const QStringList noneTime =
        column(QStringLiteral("SELECT latest_updated_at FROM job9 WHERE name = 'J-none'"));
    QCOMPARE(noneTime.size(), 1);
    postScope(QStringLiteral("job"), {{"name", "J-none"}, {"qty", 2}, {"is_total", false}});
    // Replaces J-none, which makes the machine write the new quantity of 2 to the existing row.
    postScope(QStringLiteral("job"), {{"name", "J-last"}, {"qty", 3}, {"is_total", false}});
    // Polls the table, because the write may come after the HTTP answer.
    QTRY_COMPARE_WITH_TIMEOUT(column(QStringLiteral("SELECT qty FROM job9 WHERE name = 'J-none'")),
                              QStringList({QStringLiteral("2")}), 10000);
    QCOMPARE(column(QStringLiteral("SELECT latest_updated_at FROM job9 WHERE name = 'J-none'")), noneTime);
    // Read again, since J-last is new and shifts the rows; indexes from the first list no longer
    // hold.
    const QStringList reordered =
        column(QStringLiteral("SELECT name FROM job9 ORDER BY latest_updated_at DESC, rowid DESC"));
    QCOMPARE(reordered.value(0), QStringLiteral("J-last"));
    show(QStringLiteral("windowJobReport"));
    QVERIFY(ui->shown(QStringLiteral("jobReport.list")));
    const QString noneRow =
        QStringLiteral("jobReport.row%1.qty").arg(reordered.indexOf(QStringLiteral("J-none")));
    // The rows of a list are created as they are needed, so both have to exist before their texts
    // are read.
    QVERIFY(ui->waitFor([&] { return ui->item(QStringLiteral("jobReport.row0.qty")) && ui->item(noneRow); }));
    QCOMPARE(ui->text(QStringLiteral("jobReport.row0.qty")), QStringLiteral("3"));
    QCOMPARE(ui->text(noneRow), QStringLiteral("2"));
    hide(QStringLiteral("windowJobReport"));

    // Sessions look their project up the same way; their quantity is the plain number.
    exec(QStringLiteral("INSERT INTO session9 (name, conf, qty, latest_updated_at, start_at) VALUES "
                        "('S1', ?, 99999, 5, 1700000000)"),
         {QStringLiteral("{\"project\":\"O'Brien\"}")});
    show(QStringLiteral("windowSessionReport"));
    QVERIFY(ui->shown(QStringLiteral("sessionReport.list")));
    // The machine may have stored sessions of its own, so the row of S1 is looked up and not
    // assumed to be the first.
    const int s1 =
        column(QStringLiteral("SELECT name FROM session9 ORDER BY latest_updated_at DESC, rowid DESC"))
            .indexOf(QStringLiteral("S1"));
    QVERIFY(s1 >= 0);
    const QString row = QStringLiteral("sessionReport.row%1.").arg(s1);
    QCOMPARE(ui->text(row + "qty"), QStringLiteral("99999"));
    QVERIFY(ui->click(row + "switch"));
    QVERIFY(ui->waitFor([&] { return ui->visible(row + "conf"); }));
    QCOMPARE(ui->text(row + "conf"), obrien.first());
    ui->screenshots(QStringLiteral("sessions"));
    hide(QStringLiteral("windowSessionReport"));
}

void TstUiReports::projectsAsStored()
{
    // The update time lies far in the future, which puts this project in row 0 ahead of those that
    // the jobs test left in the table.
    exec(
        QStringLiteral("INSERT INTO project9 (name, conf, qty, is_total, latest_updated_at, start_at) VALUES "
                       "('P-big', '{\"k\":1}', 99999, 1, 9999999999, 1700000000)"));
    show(QStringLiteral("windowProjectReport"));
    QVERIFY(ui->shown(QStringLiteral("projectReport.list")));
    QCOMPARE(ui->item(QStringLiteral("projectReport.list"))->property("count").toInt(),
             column(QStringLiteral("SELECT count(*) FROM project9")).first().toInt());
    // Shown without grouping, unlike the quantity of a job.
    QCOMPARE(ui->text(QStringLiteral("projectReport.row0.qty")), QStringLiteral("99999"));
    QVERIFY(ui->click(QStringLiteral("projectReport.row0.switch")));
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("projectReport.row0.conf")); }));
    QCOMPARE(ui->text(QStringLiteral("projectReport.row0.conf")), QStringLiteral("{\"k\":1}"));
    ui->screenshots(QStringLiteral("projects"));
    hide(QStringLiteral("windowProjectReport"));
}

// Checks that an open list follows its model: a field set later appears in its row, and parcels
// that are dropped disappear from it.
void TstUiReports::activeParcelsFollowTheirRecords()
{
    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    const int first = parcels->newParcel();
    const int second = parcels->newParcel();
    Parcel *programmed = parcels->parcel(first);
    programmed->setIdIn(1);
    programmed->setIdDevice(2);
    programmed->setIdSocket(3);
    programmed->setStartAt(QDateTime::fromSecsSinceEpoch(1700000000));
    // The times are 12.345 s apart, which the list shows as 12.3.
    programmed->setStopAt(QDateTime::fromMSecsSinceEpoch(1700000012345));
    // The second stays on a nozzle.
    nozzleList.at(0)->setPayloadId(second);

    show(QStringLiteral("windowParcels"));
    QQuickItem *list = ui->shown(QStringLiteral("parcels.list"));
    QVERIFY(list);
    QCOMPARE(list->property("count").toInt(), parcels->rowCount());
    // New parcels are added at the end, so with two just made the first is the last row but one.
    const int row = parcels->rowCount() - 2;
    const QString at = QStringLiteral("parcels.row%1.").arg(row);
    QVERIFY(ui->waitFor([&] { return ui->item(at + "id"); }));
    QCOMPARE(ui->text(at + "id"), QString::number(first));
    QCOMPARE(ui->text(at + "Device"), QStringLiteral("2"));
    // Fields that were never set show -1, and so does the result code until it is set below.
    QCOMPARE(ui->text(at + "Output"), QStringLiteral("-1"));
    QCOMPARE(ui->text(at + "cell"), QStringLiteral("-1"));
    QCOMPARE(ui->text(at + "code"), QStringLiteral("-1"));
    QCOMPARE(ui->text(at + "length"), QStringLiteral("12.3"));
    // The second parcel has neither start nor stop, so there is no length to show.
    QCOMPARE(ui->text(QStringLiteral("parcels.row%1.length").arg(row + 1)), QString());
    programmed->setRetCode(0);
    QCOMPARE(ui->text(at + "code"), QStringLiteral("0"));
    ui->screenshots(QStringLiteral("parcels"));

    // The run's end drops what no holder keeps.
    parcels->onVacuum();
    QVERIFY(ui->waitFor([&] { return list->property("count").toInt() == parcels->rowCount(); }));
    // Just one key is left, so any other parcel without a holder is gone as well.
    QCOMPARE(parcels->keys(), QList<int>{second});
    QVERIFY(
        ui->waitFor([&] { return ui->text(QStringLiteral("parcels.row0.id")) == QString::number(second); }));
    // Takes the second parcel from the nozzle, so that nothing holds it and the next vacuum
    // empties the list.
    nozzleList.at(0)->setPayloadId(-2);
    parcels->onVacuum();
    QVERIFY(ui->waitFor([&] { return list->property("count").toInt() == 0; }));
    hide(QStringLiteral("windowParcels"));
}

void TstUiReports::parcelsOfTheChosenDay()
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // A parcel of today and one written at 23:30 UTC long ago, 08:30 of the next day in
    // Tokyo: it belongs to its UTC day.
    exec(QStringLiteral(
             "INSERT INTO parcel (parcel_id, session_name, device, ts) VALUES (900001, 'S', NULL, ?)"),
         {today + QStringLiteral(" 12:00:00")});
    exec(QStringLiteral("INSERT INTO parcel (parcel_id, session_name, device, socket, ts) "
                        "VALUES (900002, 'S', 3, 1, '2025-06-10 23:30:00')"));
    // Counted from the table, because earlier parcels of today may be in it. date(ts) cuts the day
    // from the stored time without converting it to local time.
    const QString todayCount =
        column(QStringLiteral("SELECT count(*) FROM parcel WHERE date(ts) = '%1'").arg(today)).first();

    show(QStringLiteral("windowParcelsReport"));
    QVERIFY(ui->shown(QStringLiteral("parcelsReport.table")));
    QCOMPARE(ui->text(QStringLiteral("parcelsReport.qty")), todayCount);
    QVERIFY(todayCount.toInt() >= 1);
    QCOMPARE(prop(QStringLiteral("parcelsReport.day.") + today, "color").value<QColor>(), QColor("yellow"));
    QObject *table = ui->find(QStringLiteral("parcelsReport.table"));
    QAbstractItemModel *shown = table->property("model").value<QAbstractItemModel *>();
    QVERIFY(shown);
    QCOMPARE(shown->columnCount(), 5);
    QCOMPARE(shown->rowCount(), todayCount.toInt());
    // A click on a cell makes its row the current one.
    QQuickItem *tableItem = ui->item(QStringLiteral("parcelsReport.table"));
    // The mouse event goes to the window, so the point inside the table has to be mapped to scene
    // coordinates first. It lies near the top left corner, in row 0.
    QTest::mouseClick(tableItem->window(), Qt::LeftButton, Qt::NoModifier,
                      tableItem->mapToScene(QPointF(20, 16)).toPoint());
    QVERIFY(ui->waitFor([&] { return table->property("currentRow").toInt() == 0; }));
    ui->screenshots(QStringLiteral("today"));

    // Browsing months leaves the chosen day's rows.
    QQuickItem *year = ui->item(QStringLiteral("parcelsReport.year"));
    year->forceActiveFocus();
    const int years = QDate::currentDate().year() - 2025;
    // One key press per year, so a clock in 2027 needs two and one in 2025 none. The box must have
    // the focus first, or the keys would go elsewhere.
    for (int i = 0; i < years; ++i)
        QTest::keyClick(year->window(), Qt::Key_Down);
    QCOMPARE(year->property("value").toInt(), 2025);
    QVERIFY(ui->choose(QStringLiteral("parcelsReport.month"), QStringLiteral("JUN")));
    QVERIFY(ui->waitFor([&] { return ui->item(QStringLiteral("parcelsReport.day.2025-06-10")); }));
    // Year and month have changed but no day was clicked, so both the count and the rows are still
    // today's.
    QCOMPARE(ui->text(QStringLiteral("parcelsReport.qty")), todayCount);
    QCOMPARE(shown->rowCount(), todayCount.toInt());

    // 23:30 UTC on the 10th is 08:30 on the 11th in Tokyo. One row here and none on the 11th prove
    // that the report groups by the stored UTC day.
    QVERIFY(ui->click(QStringLiteral("parcelsReport.day.2025-06-10")));
    QVERIFY(
        ui->waitFor([&] { return ui->text(QStringLiteral("parcelsReport.qty")) == QStringLiteral("1"); }));
    QCOMPARE(shown->data(shown->index(0, 0)).toInt(), 900002);
    QCOMPARE(prop(QStringLiteral("parcelsReport.day.2025-06-10"), "color").value<QColor>(), QColor("green"));
    // The view takes over the model's new row count a little later, so the table is waited for
    // before the screenshot.
    QVERIFY(ui->waitFor([&] { return table->property("rows").toInt() == 1; }));
    ui->screenshots(QStringLiteral("day"));
    QVERIFY(ui->click(QStringLiteral("parcelsReport.day.2025-06-11")));
    QVERIFY(
        ui->waitFor([&] { return ui->text(QStringLiteral("parcelsReport.qty")) == QStringLiteral("0"); }));
    QCOMPARE(shown->rowCount(), 0);

    // Has to undo both choices: today's rows come back, and the calendar returns to the current
    // year.
    QVERIFY(ui->click(QStringLiteral("parcelsReport.today")));
    QVERIFY(ui->waitFor([&] { return ui->text(QStringLiteral("parcelsReport.qty")) == todayCount; }));
    QCOMPARE(year->property("value").toInt(), QDate::currentDate().year());
    // The row written with no unit shows NULL there.
    int nullRow = -1;
    // Searches by parcel id in column 0, because the order among today's rows is not fixed here.
    for (int r = 0; r < shown->rowCount(); ++r)
        if (shown->data(shown->index(r, 0)).toInt() == 900001)
            nullRow = r;
    QVERIFY(nullRow >= 0);
    // Column 2 has to give an invalid value for the missing unit; a 0 or an empty text could be
    // taken for data.
    QVERIFY(!shown->data(shown->index(nullRow, 2)).isValid());
    hide(QStringLiteral("windowParcelsReport"));
}

void TstUiReports::aLongDayScrollsToItsLastRow()
{

    // The recursive query counts from 1 to 3000 and gives the ids 1000001 to 1003000 in one
    // statement, far quicker than 3000 inserts. One bound time puts all of them on today.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                        "INSERT INTO parcel (parcel_id, session_name, ts) SELECT 1000000 + i, 'S', ? FROM n"),
         {QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 12:00:00"))});
    const int todayCount = column(QStringLiteral("SELECT count(*) FROM parcel WHERE date(ts) = '%1'")
                                      .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))))
                               .first()
                               .toInt();
    show(QStringLiteral("windowParcelsReport"));
    QQuickItem *table = ui->shown(QStringLiteral("parcelsReport.table"));
    QVERIFY(table);
    // The label gives the day's full count from the start, although the table has read just part
    // of the rows.
    QVERIFY2(ui->waitFor([&] { return ui->text(QStringLiteral("parcelsReport.qty")).toInt() == todayCount; }),
             qPrintable(ui->text(QStringLiteral("parcelsReport.qty"))));
    auto *shown = table->property("model").value<QAbstractItemModel *>();
    // Fewer rows than the day has proves that the model reads in portions; without this check the
    // scrolling below would prove nothing.
    QVERIFY(shown->rowCount() < todayCount);
    // Scrolling down reads the rest, page by page.
    QVERIFY(ui->waitFor(
        [&] {
            // The position is worked out again at each poll, because every portion read makes the
            // content taller and moves its end further down.
            table->setProperty("contentY", table->property("contentHeight").toReal() - table->height());
            return shown->rowCount() == todayCount;
        },
        30000));
    // The highest id in the last row shows that the portions were put together in order, up to the
    // end.
    QCOMPARE(shown->data(shown->index(todayCount - 1, 0)).toInt(), 1003000);
    ui->screenshots(QStringLiteral("scrolled"));
    hide(QStringLiteral("windowParcelsReport"));
}

void TstUiReports::aLongListReadsItsNextPages()
{
    // 600 sessions are more than the list reads at once, which the first count below confirms.
    // Their small update times sort them behind sessions stored with the present time.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                        "INSERT INTO session9 (name, latest_updated_at) SELECT 'many' || i, i FROM n"));
    const int stored = column(QStringLiteral("SELECT count(*) FROM session9")).first().toInt();
    show(QStringLiteral("windowSessionReport"));
    QQuickItem *list = ui->shown(QStringLiteral("sessionReport.list"));
    QVERIFY(list);
    QVERIFY(list->property("count").toInt() < stored);
    QVERIFY(ui->waitFor(
        [&] {
            // Repeated until the count is complete: reaching the end triggers the next portion,
            // which in turn moves the end.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            return list->property("count").toInt() == stored;
        },
        30000));
    hide(QStringLiteral("windowSessionReport"));
}

QTEST_MAIN(TstUiReports)
#include "tst_ui_reports.moc"
