/*
 * Drives Statistics through its public calls against an SQLite database and checks the results
 * both on the object and in the stored rows. Before a test or data row runs, init() builds the
 * database, the XRay fault log and the push channel, and registers the last two in the global
 * objectRegistry. The tests then build a Statistics whose constructor argument is also the table
 * they query, give it a scope with applyConf() or fromJson(), change counters or run sessions, and
 * read back with SQL through m_db. Two tests add a second thread, where locking and a running
 * event loop matter.
 */
#include "SessionsDb.h"

#include "core/ObjectRegistry.h"
#include "core/PushChannel.h"
#include "core/XRay.h"
#include "records/Statistics.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>
#include <memory>

// Stands in for the WebSocket push server: only its broadcast signal is used here.
class PushServer : public QObject, public PushChannel {
    Q_OBJECT
public:
    // Emitting is the whole delivery, so a QSignalSpy in the same thread has recorded the notice
    // by the time push() returns.
    void push(const QJsonObject &notice) override { emit broadcast(notice); }
signals:
    void broadcast(QJsonObject message);
};

namespace {

// Text that does not parse gives a null document and so an empty object, not an error: a typo in a
// literal shows up as missing keys in the test that uses it.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared, with init() and cleanup() around
// each test and each of its data rows. A slot ending in _data only supplies rows to the slot of
// the same name without the suffix, so the two must be renamed together.
class TstStatistics : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void derivedValues_data();
    void derivedValues();
    void configurationValuesOfOtherTypes_data();
    void configurationValuesOfOtherTypes();
    void confRepListsKeysInOrder();
    void sameConfKeepsItsStamp();
    void configurationResumesItsRow();
    void storeBindsEveryValue();
    void copyOfTheFileHoldsEveryEndedSession();
    void setCounterMerges_data();
    void setCounterMerges();
    void failingStoreReachesXRayAndKeepsCounters_data();
    void failingStoreReachesXRayAndKeepsCounters();
    void sessionFromWorkerThread();
    void secondSessionBeginCountsOnlyTheNewerTimer();
    void jsonFormRoundTrip();
    void factoryResetKeepsCounterAndRows();
    void countsStopAtTheIntLimit();
    void configurationIsSeenWholeMeanwhile_data();
    void configurationIsSeenWholeMeanwhile();

private:
    // The fixture owns these three objects; the registry only gets raw pointers to the last two,
    // which is why cleanup() has to withdraw them.
    std::unique_ptr<SessionsDb> m_db;
    std::unique_ptr<XRay> m_xray;
    std::unique_ptr<PushServer> m_ws;
};

void TstStatistics::init()
{
    m_db = std::make_unique<SessionsDb>();
    // A failed QCOMPARE returns from init() at once, and Qt Test then skips the test instead of
    // running it without a database.
    QCOMPARE(m_db->outcome, Databases::Opened);
    m_xray = std::make_unique<XRay>();
    objectRegistry.xray = m_xray.get();
    m_ws = std::make_unique<PushServer>();
    objectRegistry.ws = m_ws.get();
}

void TstStatistics::cleanup()
{
    // The registry is cleared before the objects go, so it never points at a destroyed one. The
    // Statistics objects are locals of the test functions and are already gone here.
    objectRegistry.ws = nullptr;
    objectRegistry.xray = nullptr;
    m_ws.reset();
    m_xray.reset();
    m_db.reset();
}

// The rows pin the rules by their edges. The rate stays 0 below 120 seconds or below 20 passes,
// otherwise it is pass * 3600 / used, truncated: 20 * 3600 / 7000 = 10.28 gives 10. The quantity
// left is qty minus passes, or minus passes and fails when isTotal is set: 10 - (6 + 4) = 0
// against 10 - 6 = 4. It may go negative, and the quantity counts as reached at 0 or less, so a
// qty of 0 is reached from the start.
void TstStatistics::derivedValues_data()
{
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("fail");
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("qty");
    QTest::addColumn<bool>("isTotal");
    QTest::addColumn<int>("uph");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<bool>("reached");
    QTest::newRow("below two minutes") << 500 << 0 << 119 << 0 << false << 0 << 1.0 << -500 << true;
    QTest::newRow("two minutes, 20 passes") << 20 << 0 << 120 << 0 << false << 600 << 1.0 << -20 << true;
    QTest::newRow("19 passes in an hour") << 19 << 0 << 3600 << 0 << false << 0 << 1.0 << -19 << true;
    QTest::newRow("two hours") << 1000 << 0 << 7200 << 0 << false << 500 << 1.0 << -1000 << true;
    QTest::newRow("truncating") << 20 << 0 << 7000 << 0 << false << 10 << 1.0 << -20 << true;
    // With no parts the ratio is 0 / 0, which is defined here as 0.0.
    QTest::newRow("nothing counted") << 0 << 0 << 0 << 0 << false << 0 << 0.0 << 0 << true;
    QTest::newRow("three of four") << 3 << 1 << 0 << 0 << false << 0 << 0.75 << -3 << true;
    QTest::newRow("total reached") << 6 << 4 << 0 << 10 << true << 0 << 0.6 << 0 << true;
    QTest::newRow("passes only") << 6 << 4 << 0 << 10 << false << 0 << 0.6 << 4 << false;
    QTest::newRow("one left") << 9 << 0 << 0 << 10 << false << 0 << 1.0 << 1 << false;
    // 2000000000 * 3600 / 120 is 60000000000, beyond int, so the rate is expected to stop at the
    // largest int rather than wrap.
    QTest::newRow("no overflow") << 2000000000 << 0 << 120 << 0 << false << 2147483647 << 1.0 << -2000000000
                                 << true;
}

void TstStatistics::derivedValues()
{
    QFETCH(int, pass);
    QFETCH(int, fail);
    QFETCH(int, used);
    QFETCH(int, qty);
    QFETCH(bool, isTotal);
    Statistics stats(QStringLiteral("job9"));
    stats.setPass(pass);
    stats.setFail(fail);
    stats.setUsed(used);
    stats.setQty(qty);
    stats.setIsTotal(isTotal);
    // QTEST compares with the data column of the given name, so these strings must match the
    // addColumn() calls.
    QTEST(stats.uph(), "uph");
    QTEST(stats.ratio(), "ratio");
    QTEST(stats.remaining(), "remaining");
    QTEST(stats.isQtyReached(), "reached");

    // A minimum of 0 seconds must not let an idle scope divide by zero.
    stats.setUsed(0);
    stats.setUphMinUsed(0);
    stats.setUphMinPass(0);
    QCOMPARE(stats.uph(), 0);
}

// A member of the wrong JSON type reads as its type's default and is not converted: 1 is not true,
// "5" is not 5, and 2.5 or 1e300 do not become some int. One bad member does not spoil the others;
// with a numeric name the qty of 3 is still taken.
void TstStatistics::configurationValuesOfOtherTypes_data()
{
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("qty");
    QTest::addColumn<bool>("isTotal");
    QTest::newRow("is_total as number") << R"({"name":"J","qty":5,"is_total":1})"
                                        << "J" << 5 << false;
    QTest::newRow("name only") << R"({"name":"J"})"
                               << "J" << 0 << false;
    QTest::newRow("qty as text") << R"({"name":"J","qty":"5","is_total":true})"
                                 << "J" << 0 << true;
    QTest::newRow("qty not whole") << R"({"name":"J","qty":2.5,"is_total":false})"
                                   << "J" << 0 << false;
    QTest::newRow("qty out of range") << R"({"name":"J","qty":1e300,"is_total":false})"
                                      << "J" << 0 << false;
    QTest::newRow("name as number") << R"({"name":7,"qty":3,"is_total":false})"
                                    << "" << 3 << false;
}

void TstStatistics::configurationValuesOfOtherTypes()
{
    QFETCH(QString, conf);
    Statistics stats(QStringLiteral("job9"));
    stats.applyConf(QJsonDocument::fromJson(conf.toUtf8()).object());
    QTEST(stats.name(), "name");
    QTEST(stats.qty(), "qty");
    QTEST(stats.isTotal(), "isTotal");
}

void TstStatistics::confRepListsKeysInOrder()
{
    Statistics stats(QStringLiteral("job9"));
    QSignalSpy rep(&stats, &Statistics::confRepChanged);
    // Taken before applyConf() so that the stamp under "~" can be checked against a range; an
    // exact second could change in the middle of the test.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    stats.applyConf(json(R"({"qty":10,"name":"J1","is_total":false,"nested":{"a":1}})"));
    const qint64 at = stats.conf().value("~").toLongLong();
    QVERIFY(at >= before && at <= QDateTime::currentSecsSinceEpoch());
    // Keys come out sorted whatever order they were posted in, and "~" sorts after the lower-case
    // letters, which puts the stamp last. A nested object has no plain text form, so its line
    // keeps the key with nothing after the equals sign.
    QCOMPARE(stats.confRep(),
             QStringLiteral("is_total = false\nname = J1\nnested = \nqty = 10\n~ = %1\n").arg(at));
    QCOMPARE(rep.count(), 1);
}

void TstStatistics::sameConfKeepsItsStamp()
{
    Statistics stats(QStringLiteral("job9"));
    stats.applyConf(json(R"({"qty":10,"name":"J1","is_total":false})"));
    const QVariant stamp = stats.conf().value("~");
    // Attached after the first configuration, so its count covers only the later posts.
    QSignalSpy rep(&stats, &Statistics::snapshotChanged);
    // Rows this connection wrote: a write of the log, and its sync, each.
    const auto rowsWritten = [this] {
        // SQLite's total_changes() also counts a row replaced by identical values, so an equal
        // total proves that no write happened, which comparing the row's contents could not.
        return m_db->column(QStringLiteral("select total_changes()")).value(0).toInt();
    };
    const int written = rowsWritten();
    // In a later second, unchanged (a stamp posted with it does not count): no change, and
    // nothing written.
    QTest::qWait(1100);
    // The keys are in another order than before; a QJsonObject keeps them sorted, so the order
    // posted makes no difference.
    stats.applyConf(json(R"({"is_total":false,"name":"J1","qty":10})"));
    stats.applyConf(json(R"({"is_total":false,"name":"J1","qty":10,"~":5})"));
    QCOMPARE(stats.conf().value("~"), stamp);
    QCOMPARE(rep.count(), 0);
    QCOMPARE(rowsWritten(), written);
    // Any other member changed is a change, stamped anew.
    stats.applyConf(json(R"({"is_total":false,"name":"J1","qty":10,"lot":"L2"})"));
    QVERIFY(stats.conf().value("~").toLongLong() > stamp.toLongLong());
    QCOMPARE(rep.count(), 1);
}

// Follows two scopes through one object: A is counted, left for B and taken up again. Leaving a
// scope must save its counters, and returning must bring them back from its row while the quantity
// rules come from the new configuration.
void TstStatistics::configurationResumesItsRow()
{
    Statistics stats(QStringLiteral("job9"));
    QSignalSpy push(m_ws.get(), &PushServer::broadcast);

    stats.applyConf(json(R"({"name":"A","qty":10,"is_total":false})"));
    const QDateTime startA = stats.startAt();
    stats.sessionBegin();
    for (int i = 0; i < 3; ++i)
        stats.setPass(stats.pass() + 1);
    // The seconds are counted by a timer, which needs the event loop; the QTRY macro keeps it
    // running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(stats.used() >= 1, 10000);
    stats.sessionEnd();
    const int usedA = stats.used();
    QCOMPARE(m_db->column("select count(*) from job9"), QStringList{"1"});

    // A part counted after the last store (a new job posted during a run) is kept: the
    // row of the job being left is written before the new one is taken.
    stats.setPass(stats.pass() + 1);
    stats.applyConf(json(R"({"name":"B","qty":4,"is_total":true})"));
    // Three parts from the session and the one counted after sessionEnd() make 4.
    QCOMPARE(m_db->column("select pass from job9 where name='A'"), QStringList{"4"});
    QCOMPARE(stats.pass(), 0);
    QCOMPARE(stats.used(), 0);
    QCOMPARE(stats.qty(), 4);
    // A scope confirmed has its row at once, before any session.
    QCOMPARE(m_db->column("select pass || ':' || qty from job9 where name='B'"), QStringList{"0:4"});

    stats.applyConf(json(R"({"name":"A","qty":20,"is_total":true})"));
    // Passes, seconds used and start time are those of the stored row, while qty and isTotal are
    // the ones just posted, 20 and true in place of 10 and false.
    QCOMPARE(stats.pass(), 4);
    QCOMPARE(stats.used(), usedA);
    QCOMPARE(stats.qty(), 20);
    QCOMPARE(stats.isTotal(), true);
    // Compared in seconds because the row holds whole seconds; the milliseconds of the first start
    // time do not survive the way through the table.
    QCOMPARE(stats.startAt().toSecsSinceEpoch(), startA.toSecsSinceEpoch());
    QCOMPARE(stats.conf().value("qty").toInt(), 20);

    stats.sessionBegin();
    stats.setFail(1);
    stats.sessionEnd();
    QCOMPARE(m_db->column("select name || ':' || pass || ':' || fail || ':' || qty from job9 order by name"),
             (QStringList{"A:4:1:20", "B:0:0:4"}));

    // One notice for each of the three applyConf() calls; the sessions and the stores add none.
    QCOMPARE(push.count(), 3);
    for (const QList<QVariant> &message : push)
        QCOMPARE(message.at(0).toJsonObject(), json(R"({"payload":{"type":"newConf"}})"));
}

// Checks a stored row column by column, both value and SQLite type, and then that a second object
// reads the same state from it.
void TstStatistics::storeBindsEveryValue()
{
    Statistics stats(QStringLiteral("project9"));
    // Outside text is a value, never part of the statement.
    const QString name = QStringLiteral("P'); drop table project9; --");
    stats.applyConf({{"name", name}, {"qty", 2}, {"is_total", true}, {"mode", "S4"}});
    stats.setCounter(json(R"({"D0":{"adapter":"A8","pass":[1,2],"fail":[0,1],"redo":[0,0]}})"));
    stats.setPass(5);
    stats.setFail(1);
    stats.setUsed(42);
    stats.sessionEnd();
    // A failed store is reported to XRay and not returned to the caller, so an empty log is the
    // sign that the writes succeeded.
    QCOMPARE(m_xray->rowCount(), 0);

    QSqlQuery query(m_db->db());
    QVERIFY(
        query.exec("select name, typeof(info), typeof(conf), conf, qty, is_total, counter, pass, fail, used, "
                   "latest_updated_at, start_at, stop_at, typeof(start_at) from project9"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), name);
    QCOMPARE(query.value(1).toString(), "blob");
    QCOMPARE(query.value(2).toString(), "blob");
    // Indented JSON text, the time of application included.
    const QByteArray conf = query.value(3).toByteArray();
    // The four spaces are the indentation of QJsonDocument::Indented; a compact form would fail
    // here.
    QVERIFY(conf.contains("\n    \"mode\": \"S4\""));
    QCOMPARE(QJsonDocument::fromJson(conf).object().value("~").toInteger(),
             stats.conf().value("~").toLongLong());
    QCOMPARE(query.value(4).toInt(), 2);
    QCOMPARE(query.value(5).toInt(), 1);
    QCOMPARE(QJsonDocument::fromJson(query.value(6).toByteArray()).object(), stats.counter());
    QCOMPARE(query.value(7).toInt(), 5);
    QCOMPARE(query.value(8).toInt(), 1);
    QCOMPARE(query.value(9).toInt(), 42);
    QCOMPARE(query.value(10).toLongLong(), stats.latestUpdateAt().toSecsSinceEpoch());
    QCOMPARE(query.value(11).toLongLong(), stats.startAt().toSecsSinceEpoch());
    QCOMPARE(query.value(12).toLongLong(), stats.stopAt().toSecsSinceEpoch());
    QCOMPARE(query.value(13).toString(), "integer");
    // The configuration and the session end both wrote this scope, yet there is one row: a later
    // store replaces the earlier one.
    QVERIFY(!query.next());

    // Loaded back through a fresh object.
    Statistics again(QStringLiteral("project9"));
    // The name alone finds the row. The differing qty of 9 shows that the posted configuration
    // wins over the stored one while the counters are loaded.
    again.applyConf({{"name", name}, {"qty", 9}, {"is_total", false}});
    QCOMPARE(again.pass(), 5);
    QCOMPARE(again.fail(), 1);
    QCOMPARE(again.used(), 42);
    QCOMPARE(again.counter(), stats.counter());
    QCOMPARE(again.startAt().toSecsSinceEpoch(), stats.startAt().toSecsSinceEpoch());
    QCOMPARE(again.qty(), 9);
}

void TstStatistics::copyOfTheFileHoldsEveryEndedSession()
{
    Statistics stats(QStringLiteral("session9"));
    stats.applyConf({{"name", "S1"}});
    stats.setPass(8);
    stats.sessionEnd();
    // Without its write-ahead log the copied file still has the row.
    const QString copy = m_db->dir.filePath("copy.db");
    QVERIFY(QFile::copy(m_db->path(), copy));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy");
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("select pass from session9 where name='S1'") && query.next());
        QCOMPARE(query.value(0).toInt(), 8);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("copy");
}

// Each row gives the counter held, the one arriving, the merged result and, where the two
// disagree, the warning expected. Devices are matched by key and their arrays are added position
// by position, for example [1,0,2] + [1,1,1] = [2,1,3].
void TstStatistics::setCounterMerges_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");
    // A device not yet known is taken over as it comes, except that a missing member is written as
    // null. A known device lacking the member on both sides gets an empty array instead, as a
    // later row shows.
    QTest::newRow("new key copied, missing members null")
        << R"({"D0":{"adapter":"A","pass":[1],"fail":[0],"redo":[0]}})"
        << R"({"D1":{"adapter":"B","pass":[1,1],"fail":[0,0]}})"
        << R"({"D0":{"adapter":"A","pass":[1],"fail":[0],"redo":[0]},
               "D1":{"adapter":"B","pass":[1,1],"fail":[0,0],"redo":null}})"
        << "";
    QTest::newRow("same key adds") << R"({"D0":{"adapter":"A","pass":[1,0,2],"fail":[0,0,0],"redo":[1,0,0]}})"
                                   << R"({"D0":{"adapter":"A","pass":[1,1,1],"fail":[0,2,0],"redo":[0,0,1]}})"
                                   << R"({"D0":{"adapter":"A","pass":[2,1,3],"fail":[0,2,0],"redo":[1,0,1]}})"
                                   << "";
    // Two positions cannot be matched to three, so the stored pass array stays as it was and the
    // incoming counts for it are dropped with a warning.
    QTest::newRow("other length keeps stored")
        << R"({"D0":{"adapter":"A","pass":[1,0,2],"fail":[0,0,0],"redo":[0,0,0]}})"
        << R"({"D0":{"adapter":"A","pass":[1,1],"fail":[0,0,0],"redo":[0,0,0]}})"
        << R"({"D0":{"adapter":"A","pass":[1,0,2],"fail":[0,0,0],"redo":[0,0,0]}})"
        << "socket count changed";
    // Only the adapter name is kept from the stored side; the counts are still added, 1 + 1 = 2.
    QTest::newRow("changed adapter keeps stored")
        << R"({"D0":{"adapter":"A","pass":[1],"fail":[0],"redo":[0]}})"
        << R"({"D0":{"adapter":"B","pass":[1],"fail":[0],"redo":[0]}})"
        << R"({"D0":{"adapter":"A","pass":[2],"fail":[0],"redo":[0]}})"
        << "adapter changed";
    QTest::newRow("stored without adapter takes it")
        << R"({"D0":{"pass":[1],"fail":[0],"redo":[0]}})"
        << R"({"D0":{"adapter":"B","pass":[1],"fail":[1],"redo":[0]}})"
        << R"({"D0":{"adapter":"B","pass":[2],"fail":[1],"redo":[0]}})"
        << "";
    QTest::newRow("stored without member takes incoming")
        << R"({"D0":{"adapter":"A","pass":[1]}})"
        << R"({"D0":{"adapter":"A","pass":[1],"fail":[3]}})"
        << R"({"D0":{"adapter":"A","pass":[2],"fail":[3],"redo":[]}})"
        << "";
    // A text, a null and a fraction each add nothing: [1,"x"] + [null,2] gives [1,2], and [0,0] +
    // [0.5,1] gives [0,1].
    QTest::newRow("non-numbers count as 0")
        << R"({"D0":{"adapter":"A","pass":[1,"x"],"fail":[0,0],"redo":[0,0]}})"
        << R"({"D0":{"adapter":"A","pass":[null,2],"fail":[0.5,1],"redo":[0,0]}})"
        << R"({"D0":{"adapter":"A","pass":[1,2],"fail":[0,1],"redo":[0,0]}})"
        << "";
}

void TstStatistics::setCounterMerges()
{
    QFETCH(QString, stored);
    QFETCH(QString, incoming);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    Statistics stats(QStringLiteral("job9"));
    // fromJson() puts the stored counter in place on an object that has none, so the setCounter()
    // below is the only merge under test.
    stats.fromJson({{"counter", QJsonDocument::fromJson(stored.toUtf8()).object()}});
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    stats.setCounter(QJsonDocument::fromJson(incoming.toUtf8()).object());
    QCOMPARE(stats.counter(), QJsonDocument::fromJson(expected.toUtf8()).object());
}

void TstStatistics::failingStoreReachesXRayAndKeepsCounters_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("brief");
    QTest::addColumn<QStringList>("keys");
    // The lists are compared with QJsonObject::keys(), which is sorted, so they have to stay in
    // alphabetical order. A closed connection fails before any statement exists and therefore has
    // only the base keys.
    const QStringList base{"connection", "databaseName", "driver"};
    const QStringList query = base + QStringList{"errorText", "errorType", "query"};
    QTest::newRow("closed") << "closed"
                            << "DB (sessions) is not open." << base;
    // The database's own words follow the statement's fate.
    QTest::newRow("dropped table") << "dropped"
                                   << "DB (sessions) is not prepared properly: no such table: session9"
                                   << query;
    QTest::newRow("read-only file")
        << "readonly"
        << "DB (sessions) is not executed properly: attempt to write a readonly database" << query;
}

// Stores once successfully, breaks the database in one of three ways and stores again. The failure
// must show up as a single XRay entry, and the object must keep its counters so that a store after
// the repair loses nothing.
void TstStatistics::failingStoreReachesXRayAndKeepsCounters()
{
    QFETCH(QString, fault);
    QFETCH(QString, brief);
    QFETCH(QStringList, keys);
    Statistics stats(QStringLiteral("session9"));
    stats.applyConf({{"name", "S1"}});
    stats.setPass(4);
    stats.sessionEnd();
    QCOMPARE(m_db->column("select pass from session9"), QStringList{"4"});

    if (fault == "closed") {
        // Copies of a QSqlDatabase share one connection, so closing this one closes it for
        // Statistics too, while the connection name stays registered.
        m_db->db().close();
    } else if (fault == "dropped") {
        QVERIFY(QSqlQuery(m_db->db()).exec("drop table session9"));
    } else {
        // The file cannot be written to (a root test run ignores file permissions).
        m_db->close();
        // Registered under the same connection name, so that the next store finds this connection.
        // The read-only option has to be set before open() to take effect.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", Databases::sessions);
        db.setDatabaseName(m_db->path());
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QVERIFY(db.open());
    }
    stats.setPass(5);
    stats.setFail(2);
    // The brief contains parentheses and dots, which would act as pattern syntax if they were not
    // escaped.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(brief)));
    stats.sessionEnd();

    QCOMPARE(m_xray->rowCount(), 1);
    const Ex ex = m_xray->ex();
    QCOMPARE(ex.error(), Exx::EX_SQLITE_SESSION);
    QCOMPARE(ex.code(), "SQLITE_SESSION");
    QVERIFY2(ex.brief().startsWith(brief), qPrintable(ex.brief()));
    QCOMPARE(ex.attachedObject().keys(), keys);
    QCOMPARE(ex.attachedObject().value("connection").toString(), "sessions");
    QCOMPARE(ex.attachedObject().value("databaseName").toString(), m_db->path());
    QCOMPARE(ex.attachedObject().value("driver").toString(), "QSQLITE");
    if (fault != "closed") {
        QVERIFY(ex.attachedObject().value("query").toString().startsWith("insert or replace into session9"));
        QVERIFY(!ex.attachedObject().value("errorText").toString().isEmpty());
    }
    QCOMPARE(stats.pass(), 5);
    QCOMPARE(stats.fail(), 2);

    // Repaired, the next store writes the counters the object kept.
    m_db->close();
    QCOMPARE(Databases::open(Databases::sessions, m_db->path(), ":/assets/sessions.sql"), Databases::Opened);
    stats.sessionEnd();
    // Still the one entry from before: the store after the repair added no fault.
    QCOMPARE(m_xray->rowCount(), 1);
    QCOMPARE(m_db->column("select pass || ',' || fail from session9 where name='S1'"), QStringList{"5,2"});
}

void TstStatistics::sessionFromWorkerThread()
{
    Statistics stats(QStringLiteral("session9"));
    stats.applyConf({{"name", "W"}});
    QThread *timerThread = nullptr;
    // A direct connection runs the lambda in the emitting thread, so it records where the tick
    // happened. A queued one would report the test's thread in any case and prove nothing.
    connect(
        &stats, &Statistics::usedChanged, this, [&] { timerThread = QThread::currentThread(); },
        Qt::DirectConnection);

    // The run's thread begins, waits for a tick and ends; every call returns only once
    // the work is done on the owner's thread.
    std::atomic<bool> done = false;
    // Starts at -1 so that a slot that has not run yet can be told from a query that found no row.
    std::atomic<int> rowsAfterEnd = -1;
    std::unique_ptr<QThread> run(QThread::create([&] {
        stats.sessionBegin();
        while (stats.used() < 1)
            QThread::msleep(10);
        stats.setPass(stats.pass() + 1);
        stats.sessionEnd();
        done = true;
    }));
    // The context object lives in the test's thread, so this slot is queued there. That matters
    // because a QSqlDatabase connection may only be used from the thread that created it.
    connect(run.get(), &QThread::finished, this, [&] {
        rowsAfterEnd = m_db->column("select count(*) from session9 where name='W'").value(0).toInt();
    });
    run->start();
    // The worker's calls need this thread's event loop to get their work done, so the loop must
    // run until done is set. Calling wait() first would block both threads on each other.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    QVERIFY(run->wait(10000));
    // The queued slot runs only once events are processed again, hence another QTRY after the
    // thread has ended.
    QTRY_COMPARE(rowsAfterEnd.load(), 1);
    QCOMPARE(timerThread, QThread::currentThread());
    QCOMPARE(m_db->column("select pass from session9"), QStringList{"1"});
    // The timer is stopped: no more seconds are counted.
    const int used = stats.used();
    // Longer than the one-second tick, so a timer still running would have raised the count.
    QTest::qWait(1300);
    QCOMPARE(stats.used(), used);
}

void TstStatistics::secondSessionBeginCountsOnlyTheNewerTimer()
{
    Statistics stats(QStringLiteral("session9"));
    stats.applyConf({{"name", "T"}});
    stats.sessionBegin();
    stats.sessionBegin();
    // The timer of the first sessionBegin() still fires, and its tick is reported with this
    // message instead of being counted. The test fails if the message never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("diff timerId"));
    QSignalSpy used(&stats, &Statistics::usedChanged);
    QVERIFY(used.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(stats.used(), 2, 5000);
    // Two changes for a value of 2: each counted tick adds one second.
    QCOMPARE(used.count(), 2);
    stats.sessionEnd();
}

void TstStatistics::jsonFormRoundTrip()
{
    Statistics stats(QStringLiteral("job9"));
    stats.applyConf({{"name", "J"}, {"qty", 3}, {"is_total", true}});
    stats.fromJson({{"info", QJsonObject{{"note", "x"}}}});
    stats.setCounter(json(R"({"D2":{"adapter":"A","pass":[1],"fail":[0],"redo":[0]}})"));
    stats.setPass(2);
    stats.setFail(1);
    stats.setUsed(30);
    stats.setStartAt(QDateTime::currentDateTime().addSecs(-500));
    // Filled beforehand to show that toJson() overwrites its own keys and leaves a foreign one
    // such as "other" alone.
    QJsonObject form{{"name", "replaced"}, {"other", 1}};
    QCOMPARE(stats.toJson(form), 0);
    QCOMPARE(form.keys(), (QStringList{"conf", "counter", "fail", "info", "is_total", "last_updated_at",
                                       "name", "other", "pass", "qty", "start_at", "stop_at", "used"}));
    QCOMPARE(form.value("name").toString(), "J");
    QCOMPARE(form.value("last_updated_at").toInteger(), stats.latestUpdateAt().toSecsSinceEpoch());

    Statistics copy(QStringLiteral("job9"));
    QCOMPARE(copy.fromJson(form), 0);
    QCOMPARE(copy.name(), "J");
    QCOMPARE(copy.info(), stats.info());
    // The expected map is sent through JSON as well, because the conversion can change the number
    // types inside the variants and a direct comparison might then differ.
    QCOMPARE(copy.conf(), QJsonObject::fromVariantMap(stats.conf()).toVariantMap());
    QCOMPARE(copy.confRep(), stats.confRep());
    QCOMPARE(copy.qty(), 3);
    QCOMPARE(copy.isTotal(), true);
    QCOMPARE(copy.counter(), stats.counter());
    QCOMPARE(copy.pass(), 2);
    QCOMPARE(copy.fail(), 1);
    QCOMPARE(copy.used(), 30);
    QCOMPARE(copy.startAt().toSecsSinceEpoch(), stats.startAt().toSecsSinceEpoch());
    QCOMPARE(copy.stopAt().toSecsSinceEpoch(), stats.stopAt().toSecsSinceEpoch());
    QCOMPARE(copy.latestUpdateAt().toSecsSinceEpoch(), stats.latestUpdateAt().toSecsSinceEpoch());
    // Only the configuration wrote its row: the JSON forms write nothing.
    QCOMPARE(m_db->column("select pass || ':' || fail from job9"), QStringList{"0:0"});

    // Absent keys leave the fields; values of other types read as 0, false or empty.
    copy.fromJson({{"pass", "many"}, {"is_total", 1}, {"info", 3}});
    QCOMPARE(copy.pass(), 0);
    QCOMPARE(copy.isTotal(), false);
    QCOMPARE(copy.info(), QJsonObject());
    QCOMPARE(copy.fail(), 1);
    QCOMPARE(copy.name(), "J");
}

// reset() empties the scope held in memory, that is its name, configuration, quantity rules and
// passes. The per-device counter, the info object and the rows already stored must outlive it.
void TstStatistics::factoryResetKeepsCounterAndRows()
{
    Statistics stats(QStringLiteral("job9"));
    stats.applyConf({{"name", "J"}, {"qty", 3}, {"is_total", true}});
    stats.fromJson({{"info", QJsonObject{{"note", "x"}}}});
    stats.setCounter(json(R"({"D2":{"adapter":"A","pass":[1],"fail":[0],"redo":[0]}})"));
    stats.setPass(2);
    stats.sessionEnd();
    const QJsonObject counter = stats.counter();
    QCOMPARE(stats.reset(), 0);
    QCOMPARE(stats.name(), QString());
    QCOMPARE(stats.pass(), 0);
    QCOMPARE(stats.qty(), 0);
    QCOMPARE(stats.isTotal(), false);
    QCOMPARE(stats.conf(), QVariantMap());
    QCOMPARE(stats.confRep(), QString());
    QCOMPARE(stats.counter(), counter);
    QCOMPARE(stats.info().value("note").toString(), "x");
    QCOMPARE(m_db->column("select count(*) from job9"), QStringList{"1"});
}

void TstStatistics::countsStopAtTheIntLimit()
{
    Statistics stats(QStringLiteral("job9"));
    constexpr int limit = std::numeric_limits<int>::max();
    stats.applyConf({{"name", "J"}, {"qty", limit}, {"is_total", true}});
    // One below the limit, so the first countOne() reaches it and the second has nowhere to go.
    // The second must neither wrap to a negative number nor emit passChanged, hence the single
    // signal.
    stats.setPass(limit - 1);
    QVERIFY(!stats.isQtyReached());
    QSignalSpy passes(&stats, &Statistics::passChanged);
    stats.countOne(true);
    QCOMPARE(stats.pass(), limit);
    QVERIFY(stats.isQtyReached());
    stats.countOne(true);
    QCOMPARE(stats.pass(), limit);
    QCOMPARE(passes.count(), 1);
    // Passes and fails are now both at the limit, and their sum of 4294967294 does not fit an int.
    // The checks below hold only if the sum is formed in a wider type or limited.
    stats.setFail(limit);
    stats.countOne(false);
    QCOMPARE(stats.fail(), limit);
    QVERIFY(stats.isQtyReached());
    QVERIFY(stats.ratio() >= 0.0);
    QVERIFY(stats.uph() >= 0);
}

void TstStatistics::configurationIsSeenWholeMeanwhile_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("the scope in use again") << QStringList{"A"};
    QTest::newRow("two scopes taking turns") << QStringList{"A", "B"};
}

// Another thread (the run's) reads the quantity left and counts parts while configurations
// come in: it sees each scope whole, never one cleared half-way, and no part is lost.
void TstStatistics::configurationIsSeenWholeMeanwhile()
{
    QFETCH(QStringList, names);
    // Far more than the counting thread reaches meanwhile.
    constexpr int qty = 1000000;
    Statistics stats(QStringLiteral("job9"));
    // Gives each scope a stored row with 10 passes. The counting thread can then take fewer than
    // 10, or a different qty, as a sign that it saw a scope half loaded.
    for (const QString &name : names) {
        stats.applyConf({{"name", name}, {"qty", qty}, {"is_total", false}});
        stats.setPass(10);
        stats.store();
    }
    std::atomic<bool> done{false};
    std::atomic<int> seenEmpty{0};
    std::atomic<int> counted{0};
    std::unique_ptr<QThread> run(QThread::create([&] {
        while (!done.load()) {
            if (stats.remaining() <= 0 || stats.pass() < 10 || stats.qty() != qty)
                ++seenEmpty;
            // One hold of the lock covers the row write and the count in memory. Taken separately,
            // a change of configuration could come between them, and the part would end up in one
            // scope's row and in another scope's count.
            QMutexLocker row(&stats.rowLock());
            stats.storeCounted(true);
            stats.countOne(true);
            ++counted;
        }
    }));
    run->start();
    // The scope in use posted again writes nothing and is over at once: the posts go on
    // until the counting thread has counted meanwhile.
    const int before = counted.load();
    for (int i = 0; i < 300 || counted.load() < before + 20; ++i)
        stats.applyConf({{"name", names.at(i % names.size())}, {"qty", qty}, {"is_total", false}});
    done = true;
    QVERIFY(run->wait(30000));
    QCOMPARE(seenEmpty.load(), 0);
    QVERIFY(counted.load() > 0);
    // Every part counted is in the rows and in the scope shown.
    int stored = 0;
    for (const QString &name : names)
        stored += m_db->column(QStringLiteral("select pass from job9 where name = '%1'").arg(name))
                      .value(0)
                      .toInt();
    // With two scopes and 57 parts counted the rows must add up to 10 * 2 + 57 = 77. Less means a
    // part lost in a switch, more means one stored twice.
    QCOMPARE(stored, 10 * int(names.size()) + counted.load());
    // The scope shown last must agree with its own row too, since each part was stored as it was
    // counted.
    QCOMPARE(m_db->column(QStringLiteral("select pass from job9 where name = '%1'").arg(stats.name()))
                 .value(0)
                 .toInt(),
             stats.pass());
}

// Runs on a QCoreApplication: the timers and queued calls get their event loop, and no display is
// needed.
QTEST_GUILESS_MAIN(TstStatistics)
#include "tst_statistics.moc"
