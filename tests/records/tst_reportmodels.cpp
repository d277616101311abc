/*
 * Checks the report table models against a real session database: rows go in through plain SQL, a
 * model selects them, and the test reads back its cells, signals, log lines and reported errors.
 * The models are built without a connection argument, so the database has to be open before one is
 * constructed. Scope models order their rows by update time and parcel models pick one UTC day;
 * both load long results page by page, so a row count means the rows fetched so far. Errors travel
 * through the XRay object placed in the shared registry, which outlives the single test.
 */
#include "SessionsDb.h"
#include "XLogCapture.h"

#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "records/DataJobReportModel.h"
#include "records/DataProjectReportModel.h"
#include "records/DataSessionReportModel.h"
#include "records/ParcelsReportFilterModel.h"
#include "records/ParcelsReportModel.h"
#include "records/RecordsTypes.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlRecord>
#include <QTest>

#include <ctime>
#include <limits>
#include <memory>

namespace {

// The first column (name, or parcel_id) of every row the model holds.
QStringList firstColumn(const QAbstractItemModel &model)
{
    // Reads what is loaded and fetches nothing itself, so for a paged model with more rows waiting
    // the list stops at the last fetched page.
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0)).toString();
    return values;
}

} // namespace

class TstReportModels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scopesComeNewestFirst();
    void nameNarrowsToItsRow_data();
    void nameNarrowsToItsRow();
    void parcelsOfOneUtcDay();
    void unusableDatesShowNone_data();
    void unusableDatesShowNone();
    void lostParcelTableIsReported();
    void filterShowsFiveColumnsAndEveryRow();
    void knownToQml();
    void scopePagesKeepTheirOrder();
    void dayOfManyRowsComesPageByPage();

private:
    void insertScopes(const QString &table);
    void insertParcel(int id, const QString &ts);

    // Replaced around each test function and each data row, because QtTest runs init and cleanup
    // for both. That lets several tests insert a parcel with id 1.
    std::unique_ptr<SessionsDb> m_db;
    // One object for the whole run, so reports may pile up in it. A test that counts errors starts
    // its own spy first.
    XRay m_xray;
};

void TstReportModels::initTestCase()
{
    // East of UTC: near local midnight the local date is a day ahead of the table's.
    qputenv("TZ", "Asia/Tokyo");
    // The C library may keep the zone it read earlier; this makes it read TZ again. Tokyo is nine
    // hours ahead, so 23:30 UTC on 1 March is already 08:30 on 2 March there, and a mix-up of
    // local and UTC dates shows on a machine in any zone.
    tzset();
    objectRegistry.xray = &m_xray;
}

void TstReportModels::init()
{
    m_db = std::make_unique<SessionsDb>();
    // A failed check in init makes QtTest skip the test function, so no model is built on a
    // database that did not open.
    QCOMPARE(m_db->outcome, Databases::Opened);
}

void TstReportModels::cleanup()
{
    m_db.reset();
}

// The rows go in as 100, 300, 200, so neither insertion order nor its reverse equals newest first,
// and a model without ordering would be noticed.
void TstReportModels::insertScopes(const QString &table)
{
    const QList<QPair<QString, int>> rows = {
        {QStringLiteral("old"), 100}, {QStringLiteral("new"), 300}, {QStringLiteral("O'Brien"), 200}};
    for (const auto &[name, updated] : rows) {
        QSqlQuery query(m_db->db());
        // A placeholder can stand for a value but not for a table name, hence arg() for the table.
        // Binding the name keeps the apostrophe in O'Brien from ending an SQL literal.
        query.prepare(QStringLiteral("INSERT INTO %1 (name, latest_updated_at) VALUES (?, ?)").arg(table));
        query.addBindValue(name);
        query.addBindValue(updated);
        // On failure QVERIFY leaves this helper and not its caller; the test is still recorded as
        // failed.
        QVERIFY(query.exec());
    }
}

// The time is stored as the text given, in the form yyyy-MM-dd hh:mm:ss and meant as UTC. Leaving
// ts out of an INSERT, as some tests do on purpose, lets the table supply the current time.
void TstReportModels::insertParcel(int id, const QString &ts)
{
    QSqlQuery query(m_db->db());
    query.prepare(QStringLiteral("INSERT INTO parcel (parcel_id, session_name, ts) VALUES (?, 'S', ?)"));
    query.addBindValue(id);
    query.addBindValue(ts);
    QVERIFY(query.exec());
}

void TstReportModels::scopesComeNewestFirst()
{
    for (const char *table : {"job9", "project9", "session9"})
        insertScopes(QLatin1String(table));
    const QStringList newestFirst = {QStringLiteral("new"), QStringLiteral("O'Brien"), QStringLiteral("old")};
    XLogCapture log;
    DataJobReportModel jobs;
    // Counted before the other two models exist, because the capture adds up messages from
    // whichever model writes them.
    QCOMPARE(log.count(QStringLiteral("rowCount"), QtDebugMsg), 1);
    QCOMPARE(firstColumn(jobs), newestFirst);
    DataProjectReportModel projects;
    QCOMPARE(firstColumn(projects), newestFirst);
    DataSessionReportModel sessions;
    QCOMPARE(firstColumn(sessions), newestFirst);
    // Jobs and projects can be narrowed to one name; the session model declares no such property.
    QCOMPARE(sessions.metaObject()->indexOfProperty("name"), -1);
    // The windows read columns by position.
    QCOMPARE(sessions.headerData(9, Qt::Horizontal).toString(), QStringLiteral("latest_updated_at"));
    QCOMPARE(sessions.headerData(2, Qt::Horizontal).toString(), QStringLiteral("conf"));
}

void TstReportModels::nameNarrowsToItsRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("job") << "job9";
    QTest::newRow("project") << "project9";
}

void TstReportModels::nameNarrowsToItsRow()
{
    QFETCH(QString, table);
    insertScopes(table);
    std::unique_ptr<ScopeReportModel> model;
    if (table == QLatin1String("job9"))
        model = std::make_unique<DataJobReportModel>();
    else
        model = std::make_unique<DataProjectReportModel>();
    // The text form of the signal is looked up at run time on the object's real class, so one spy
    // serves both models behind the base pointer. The property is set by name for the same reason.
    QSignalSpy changed(model.get(), SIGNAL(nameChanged()));
    const auto setName = [&model](const QString &name) { model->setProperty("name", name); };

    setName(QStringLiteral("old"));
    QCOMPARE(firstColumn(*model), QStringList{QStringLiteral("old")});
    QCOMPARE(model->property("name").toString(), QStringLiteral("old"));
    QCOMPARE(changed.size(), 1);

    setName(QStringLiteral("O'Brien"));
    QCOMPARE(firstColumn(*model), QStringList{QStringLiteral("O'Brien")});
    // Column 9 is latest_updated_at, and 200 is the time stored with O'Brien, so the row found is
    // the right one and not just a row with a matching name.
    QCOMPARE(model->data(model->index(0, 9)).toInt(), 200);

    // Quotes in a name are part of the name, never of the statement.
    for (const char *hostile : {"x' OR '1'='1", "x' OR 1=1 --", "'); DROP TABLE job9; --"}) {
        setName(QLatin1String(hostile));
        // An empty result has to mean that no row has this name. A statement broken by the quote
        // would give zero rows too, but would leave an error behind.
        QVERIFY2(!model->lastError().isValid(), hostile);
        QCOMPARE(model->rowCount(), 0);
    }
    QCOMPARE(m_db->column(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringList{"3"});

    setName(QStringLiteral("later"));
    QCOMPARE(model->rowCount(), 0);
    // The first change to "later" has already been announced, so the count is taken here and must
    // stay the same from now on.
    const int announced = changed.size();
    // The same name again does not select: a row added meanwhile stays unseen.
    QSqlQuery(m_db->db())
        .exec(QStringLiteral("INSERT INTO %1 (name, latest_updated_at) VALUES ('later', 1)").arg(table));
    setName(QStringLiteral("later"));
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(changed.size(), announced);
}

void TstReportModels::parcelsOfOneUtcDay()
{
    // Written near midnight UTC: in Tokyo these are already the next morning.
    insertParcel(1, QStringLiteral("2026-03-01 23:30:00"));
    insertParcel(2, QStringLiteral("2026-03-01 00:10:00"));
    insertParcel(3, QStringLiteral("2026-03-02 00:00:01"));
    // The UTC date is read on both sides of the insert. If midnight passes in between, the day of
    // parcel 4 is unknown and the last check is skipped.
    const QDate utcBefore = QDateTime::currentDateTimeUtc().date();
    QVERIFY(QSqlQuery(m_db->db())
                .exec(QStringLiteral("INSERT INTO parcel (parcel_id, session_name) VALUES (4, 'S')")));
    const QDate utcAfter = QDateTime::currentDateTimeUtc().date();

    ParcelsReportModel parcels;
    // A new model names the local date but holds no rows, even though parcel 4 may belong to that
    // very day; rows come with the first date set.
    QCOMPARE(parcels.date(), QDate::currentDate());
    QCOMPARE(parcels.rowCount(), 0);
    QSignalSpy dateChanged(&parcels, &ParcelsReportModel::dateChanged);

    XLogCapture log;
    parcels.setDateUi(QDate(2026, 3, 1));
    QCOMPARE(firstColumn(parcels), (QStringList{"1", "2"}));
    QCOMPARE(parcels.date(), QDate(2026, 3, 1));
    QCOMPARE(dateChanged.size(), 1);
    QCOMPARE(log.count(QStringLiteral("using filter"), QtInfoMsg), 1);
    // Setting the date already shown keeps the two rows and announces nothing.
    parcels.setDateUi(QDate(2026, 3, 1));
    QCOMPARE(dateChanged.size(), 1);
    QCOMPARE(parcels.rowCount(), 2);

    // Parcel 1 was written at 23:30 UTC on 1 March, which is 08:30 on 2 March in Tokyo. A filter
    // on local dates would list it here next to parcel 3.
    parcels.setDateUi(QDate(2026, 3, 2));
    QCOMPARE(firstColumn(parcels), QStringList{"3"});
    // The opposite mistake: 00:10 read as Tokyo time would be 15:10 UTC on 28 February and would
    // bring parcel 2 into this day.
    parcels.setDateUi(QDate(2026, 2, 28));
    QCOMPARE(parcels.rowCount(), 0);

    // A row written now counts on today's UTC date.
    if (utcBefore == utcAfter) {
        parcels.setDateUi(utcAfter);
        QCOMPARE(firstColumn(parcels), QStringList{"4"});
    }
}

void TstReportModels::unusableDatesShowNone_data()
{
    // The first two dates are invalid to QDate itself. The last two are valid QDate values outside
    // the years 1 to 9999, so a check of isValid() alone would let them through.
    QTest::addColumn<QDate>("date");
    QTest::newRow("invalid") << QDate();
    QTest::newRow("not a day") << QDate(2026, 2, 30);
    QTest::newRow("before year 1") << QDate(-1, 3, 1);
    QTest::newRow("after 9999") << QDate(10000, 3, 1);
}

void TstReportModels::unusableDatesShowNone()
{
    QFETCH(QDate, date);
    insertParcel(1, QStringLiteral("2026-03-01 12:00:00"));
    ParcelsReportModel parcels;
    // A good day is loaded first, so that zero rows afterwards proves the old ones were cleared
    // and not merely that nothing had been loaded.
    parcels.setDateUi(QDate(2026, 3, 1));
    QCOMPARE(parcels.rowCount(), 1);
    XLogCapture log;
    parcels.setDateUi(date);
    QCOMPARE(parcels.rowCount(), 0);
    // An unusable date counts as bad input and not as a database failure: one warning, nothing
    // critical.
    QCOMPARE(log.count(QStringLiteral("no parcels for an invalid date"), QtWarningMsg), 1);
    QCOMPARE(log.count(QString(), QtCriticalMsg), 0);
}

void TstReportModels::lostParcelTableIsReported()
{
    insertParcel(1, QStringLiteral("2026-03-01 12:00:00"));
    ParcelsReportModel parcels;
    parcels.setDateUi(QDate(2026, 3, 1));
    QCOMPARE(parcels.rowCount(), 1);
    // SQLite refuses to drop a table that a statement on the same connection is still reading, so
    // this also needs the model to have let go of its finished query.
    QVERIFY(QSqlQuery(m_db->db()).exec(QStringLiteral("DROP TABLE parcel")));

    QSignalSpy found(&m_xray, &XRay::errorFound);
    XLogCapture log;
    parcels.setDateUi(QDate(2026, 3, 2));
    // A failed select must not leave the rows of 1 March standing under another date.
    QCOMPARE(parcels.rowCount(), 0);
    QCOMPARE(found.size(), 1);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QCOMPARE(ex.brief(), QStringLiteral("Failed to select from %1.").arg(m_db->path()));
    // The records are searched instead of taken by position, because other critical lines may be
    // logged as well. One single record has to carry both the database path and the table.
    bool named = false;
    for (const XLogCapture::Record &record : log.records())
        named |= record.type == QtCriticalMsg && record.text.contains(m_db->path()) &&
                 record.text.contains(QStringLiteral("table parcel"));
    // Gathered for the failure message alone, to show what was logged instead.
    QStringList criticals;
    for (const XLogCapture::Record &record : log.records())
        if (record.type == QtCriticalMsg)
            criticals << record.text;
    QVERIFY2(named, qPrintable(criticals.join(QLatin1Char('|'))));

    // The table back, the same model selects again.
    QFile script(QStringLiteral(":/assets/sessions.sql"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QSqlDatabase db = m_db->db();
    Databases::runScript(db, QString::fromUtf8(script.readAll()));
    insertParcel(7, QStringLiteral("2026-03-02 08:00:00"));
    // Going by way of 1 March makes the step to 2 March a real change, whichever date the failed
    // select left in the model.
    parcels.setDateUi(QDate(2026, 3, 1));
    parcels.setDateUi(QDate(2026, 3, 2));
    QCOMPARE(firstColumn(parcels), QStringList{"7"});
    // Still the one report from the lost table: the recovery added none.
    QCOMPARE(found.size(), 1);
}

void TstReportModels::filterShowsFiveColumnsAndEveryRow()
{
    // One transaction for 600 inserts; otherwise SQLite would commit each of them separately,
    // which is far slower.
    m_db->db().transaction();
    for (int id = 1; id <= 600; ++id)
        insertParcel(id, QStringLiteral("2026-03-01 12:00:00"));
    m_db->db().commit();
    ParcelsReportModel parcels;
    ParcelsReportFilterModel shown;
    QSignalSpy changed(&shown, &ParcelsReportFilterModel::parcelsChanged);
    shown.setParcels(&parcels);
    // The second call passes the model already set and must stay silent, so the spy ends at one.
    shown.setParcels(&parcels);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(shown.parcels(), &parcels);

    parcels.setDateUi(QDate(2026, 3, 1));
    // One batch with the select, one more at once; the view fetches the rest.
    QVERIFY2(parcels.rowCount() > 300 && parcels.rowCount() < 600,
             qPrintable(QString::number(parcels.rowCount())));
    QVERIFY(parcels.canFetchMore());
    QVERIFY(parcels.columnCount() > 20);
    QStringList headers;
    for (int column = 0; column < shown.columnCount(); ++column)
        headers << shown.headerData(column, Qt::Horizontal).toString();
    // Headed in the interface's words (the stored names are parcel_id, code, device, socket, ts).
    QCOMPARE(headers, (QStringList{"Part ID", "Code", "Programmer", "Socket", "Time"}));
    QCOMPARE(shown.rowCount(), parcels.rowCount());
    // Ids run from 1 without gaps and are shown in that order, so the id in the last loaded row
    // equals the number of loaded rows. The filter therefore drops and reorders nothing.
    QCOMPARE(shown.data(shown.index(parcels.rowCount() - 1, 0)).toInt(), parcels.rowCount());
    QCOMPARE(shown.data(shown.index(0, 4)).toString(), QStringLiteral("2026-03-01 12:00:00"));

    parcels.setDateUi(QDate(2026, 3, 5));
    QCOMPARE(shown.rowCount(), 0);
    // The columns have to survive an empty day, or a view would lose its headers.
    QCOMPARE(shown.columnCount(), 5);
}

void TstReportModels::knownToQml()
{
    insertScopes(QStringLiteral("job9"));
    insertParcel(1, QStringLiteral("2026-03-01 12:00:00"));
    // Has to come before the component is compiled, since the import of tovra finds its types
    // through this registration.
    registerRecordsQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // JavaScript months count from 0, so Date(2026, 2, 1, 12) is noon on 1 March. Noon in Tokyo is
    // 03:00 UTC of the same day, which keeps the result free of any shift between zones.
    component.setData(R"(
        import QtQml
        import tovra 1.0
        QtObject {
            property DataJobReportModel jobs: DataJobReportModel { name: "new" }
            property DataProjectReportModel projects: DataProjectReportModel {}
            property DataSessionReportModel sessions: DataSessionReportModel {}
            property DataParcelsReportModel report: DataParcelsReportModel {}
            property ParcelsReportFilterModel shown: ParcelsReportFilterModel { parcels: report }
            property User user: User {}
            property int shownColumns: 0
            Component.onCompleted: {
                report.setDateUi(new Date(2026, 2, 1, 12));
                shownColumns = shown.columnCount();
            }
        })",
                      QUrl());
    // Declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *jobs = root->property("jobs").value<DataJobReportModel *>();
    QVERIFY(jobs);
    QCOMPARE(firstColumn(*jobs), QStringList{"new"});
    QCOMPARE(root->property("shownColumns").toInt(), 5);
    // QML knows this class as DataParcelsReportModel, while C++ calls it ParcelsReportModel.
    QCOMPARE(root->property("report").value<ParcelsReportModel *>()->rowCount(), 1);
    QCOMPARE(root->property("user").value<QObject *>()->property("userName").toString(),
             QStringLiteral("John Doe"));
}

void TstReportModels::scopePagesKeepTheirOrder()
{
    // Many records share an update time and some have none: the pages must neither lose
    // nor repeat a row where a page ends inside a run of equal times.
    QVERIFY(QSqlQuery(m_db->db())
                .exec(QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                    "INSERT INTO session9 (name, latest_updated_at) "
                    "SELECT 's' || i, CASE WHEN i % 14 = 0 THEN NULL ELSE i % 5 END FROM n")));
    DataSessionReportModel sessions;
    // The constructor loads exactly one page; the loop below asks for the rest.
    QCOMPARE(sessions.rowCount(), BoundTableModel::pageRows);
    while (sessions.canFetchMore())
        sessions.fetchMore();
    QCOMPARE(sessions.rowCount(), 700);
    QSet<QString> names;
    // Starts at the largest value so that the first row passes the comparison.
    qint64 previous = std::numeric_limits<qint64>::max();
    int nulls = 0;
    for (int row = 0; row < sessions.rowCount(); ++row) {
        names << sessions.data(sessions.index(row, 0)).toString();
        const QVariant updated = sessions.data(sessions.index(row, 9));
        if (updated.isNull()) {
            ++nulls;
            continue;
        }
        // Records without an update time come last.
        QCOMPARE(nulls, 0);
        QVERIFY(updated.toLongLong() <= previous);
        previous = updated.toLongLong();
    }
    // With 700 rows loaded, 700 different names mean that no row was repeated and none lost.
    QCOMPARE(names.size(), 700);
    // Every fourteenth record has no time: 700 / 14 = 50. The other 650 share five times, 130
    // records each.
    QCOMPARE(nulls, 50);
}

void TstReportModels::dayOfManyRowsComesPageByPage()
{
    // 5 * 10^5 parcels, every fifth on the chosen day.
    QVERIFY(QSqlQuery(m_db->db())
                .exec(QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000) "
                    "INSERT INTO parcel (parcel_id, session_name, code, ts) "
                    "SELECT i, 'S', CASE WHEN i = 5 THEN NULL ELSE 0 END, CASE WHEN i % 5 = 0 "
                    "THEN '2026-03-02 10:00:00' ELSE '2026-03-01 10:00:00' END FROM n")));
    // The checkpoint below has meaning only with a write-ahead log.
    QCOMPARE(m_db->column(QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});

    ParcelsReportModel parcels;
    QSignalSpy counted(&parcels, &ParcelsReportModel::dayCountChanged);
    parcels.setDateUi(QDate(2026, 3, 2));
    // The count covers the whole day, 500000 / 5, although at most two pages are loaded at this
    // point.
    QCOMPARE(parcels.dayCount(), 100000);
    QCOMPARE(counted.size(), 1);
    QVERIFY(parcels.rowCount() <= 2 * BoundTableModel::pageRows);
    QVERIFY(parcels.canFetchMore());
    QCOMPARE(parcels.data(parcels.index(0, 0)).toInt(), 5);
    // Parcel 5 is the first of the day and was stored with a NULL code, which has to arrive as an
    // invalid QVariant and not as 0.
    QVERIFY(!parcels.data(parcels.index(0, 1)).isValid());

    // A writer of its own, as the production run is: with the report open and partly
    // read, its checkpoint copies every frame of the log.
    {
        // The inner block ends the life of the query and the connection handle before
        // removeDatabase, which Qt requires; otherwise it warns that the connection is still in
        // use.
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        writer.setDatabaseName(m_db->path());
        QVERIFY(writer.open());
        QSqlQuery query(writer);
        QVERIFY(
            query.exec(QStringLiteral("INSERT INTO parcel (parcel_id, session_name) VALUES (600000, 'S')")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA wal_checkpoint")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        // With an empty log the equality below would hold without proving anything.
        QVERIFY(query.value(1).toInt() > 0);
        QCOMPARE(query.value(2).toInt(), query.value(1).toInt());
        query.finish();
        writer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));

    int previous = 0;
    while (parcels.canFetchMore())
        parcels.fetchMore();
    QCOMPARE(parcels.rowCount(), 100000);
    // Samples 101 rows instead of visiting 100000. Row r must hold id 5 * (r + 1), for example row
    // 997 holds 4990, so a row lost or doubled at a page border shifts the ids after it.
    for (int row = 0; row < parcels.rowCount(); row += 997) {
        const int id = parcels.data(parcels.index(row, 0)).toInt();
        QCOMPARE(id, 5 * (row + 1));
        QVERIFY(id > previous);
        previous = id;
    }
    QCOMPARE(parcels.data(parcels.index(99999, 0)).toInt(), 500000);
    QCOMPARE(parcels.dayCount(), 100000);

    parcels.setDateUi(QDate(2026, 3, 3));
    QCOMPARE(parcels.dayCount(), 0);
    QCOMPARE(parcels.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TstReportModels)
#include "tst_reportmodels.moc"
