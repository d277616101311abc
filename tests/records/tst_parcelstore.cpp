#include "MediaWorld.h"
#include "SessionsDb.h"
#include "XLogCapture.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Nozzle.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/ScopeCount.h"
#include "records/Session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlRecord>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// The store as start-up wires it, on a fresh sessions.db: the media, two programmer
// units working two sockets each, four nozzles, a current session "S1" and the error
// sink.
struct StoreWorld {
    StoreWorld()
    {
        objectRegistry.xray = &xray;
        objectRegistry.adlink = &adlink;
        // The driver only anchors the nozzles' connections: there are no cards to poll.
        for (QTimer *poll : adlink.findChildren<QTimer *>())
            poll->stop();
        objectRegistry.session = &session;
        session.setName(QStringLiteral("S1"));
        Device::setProjectSizeReader([] { return 2; });
        for (int i = 0; i < 2; ++i)
            deviceList.append(new Device(i));
        for (int n = 0; n < 4; ++n)
            nozzleList.append(new Nozzle(n, 0, 0, QPoint(), QPoint(), QPoint()));
    }
    ~StoreWorld()
    {
        qDeleteAll(nozzleList);
        nozzleList.clear();
        qDeleteAll(deviceList);
        deviceList.clear();
        Device::setProjectSizeReader({});
        objectRegistry.session = nullptr;
        objectRegistry.adlink = nullptr;
        objectRegistry.xray = nullptr;
    }

    DataParcelsModel &parcels() { return media.parcels; }

    // Runs work on a thread of its own, as the production run calls the store, while
    // this (the store's) thread keeps delivering events.
    static void onWorker(const std::function<void()> &work)
    {
        std::unique_ptr<QThread> worker(QThread::create(work));
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec();
        QVERIFY(worker->isFinished());
    }

    // Every column of a row of a query, NULL as "NULL".
    QStringList row(const QString &statement) const
    {
        QSqlQuery query(db.db());
        if (!query.exec(statement) || !query.next())
            return {QStringLiteral("no row: ") + statement};
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        return values;
    }

    void exec(const QString &statement) const
    {
        QSqlQuery query(db.db());
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }

    SessionsDb db;
    XRay xray;
    MediaWorld media;
    Adlink adlink;
    Session session;
};

Ack ackAt(double x, double y)
{
    Ack ack;
    ack.setX(x);
    ack.setY(y);
    ack.setA(0.5);
    ack.setQ(0.875);
    ack.setR(true);
    ack.setUsed(12);
    ack.setTs(QDateTime::fromSecsSinceEpoch(1700000100));
    return ack;
}

// A parcel filled as a finished production part.
void fill(Parcel &p)
{
    p.setRetCode(0);
    p.setEmbed(7);
    p.setMark(3);
    p.setIdIn(1);
    p.setIdInCell(5);
    p.setIdDestDevice(2);
    p.setIdDestSocket(1);
    p.setPickAt(QDateTime::fromMSecsSinceEpoch(1700000000250));
    p.setInNozzleId(1);
    p.setIdDevice(2);
    p.setIdSocket(3);
    p.setStartAt(QDateTime::fromSecsSinceEpoch(1700000010));
    p.setStopAt(QDateTime::fromSecsSinceEpoch(1700000020));
    p.setDuration(9.5);
    p.setPlaceAt(QDateTime::fromSecsSinceEpoch(1700000030));
    p.setOutNozzleId(3);
    p.setIdDestOut(4);
    p.setIdDestCell(6);
    p.setPin3d(0);
    p.setIdOut(4);
    p.setIdOutCell(8);
    p.setOffsetSocket(ackAt(1.5, -2.25));
    p.setCvSocketStatus(2);
    p.setOffsetOutCell(ackAt(3, 4));
    p.setCvOutCellStatus(1);
}

} // namespace

class TstParcelStore : public QObject {
    Q_OBJECT

private slots:
    void nextIdIsAboveTableAndSnapshot();
    void nextIdOutsideItsRangeIsRefused();
    void newParcelFromWorkerStoresEveryRow();
    void newParcelOnTheModelsThreadRunsDirectly();
    void newParcelIdIsKeptByTheTableAtOnce();
    void syncWritesEveryColumnOnce();
    void syncOfUnknownIdStoresNothing();
    void databaseFailuresAreReported();
    void vacuumKeepsExactlyTheHeldParcels();
    void snapshotRoundTrip();
    void snapshotEdgeCases();
    void closeDeletesAndResetForgets();
    void closeWritesWhatIsStillDirty();
    void recoveryTakesRowsOverAnOlderSnapshot();
    void rowsDropAnUpdateOlderThanThem();
    void owedCountIsWrittenOnceWithItsRow();
};

void TstParcelStore::nextIdIsAboveTableAndSnapshot()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    QCOMPARE(parcels.ioOpen(), 0);
    QCOMPARE(parcels.nextParcelId(), 1);

    world.exec("insert into parcel (parcel_id, session_name) values (41, 'x'), (7, 'x')");
    QCOMPARE(parcels.ioOpen(), 0);
    QCOMPARE(parcels.nextParcelId(), 42);
    int id = 0;
    StoreWorld::onWorker([&] { id = parcels.newParcel(); });
    QCOMPARE(id, 42);
    QCOMPARE(parcels.nextParcelId(), 43);

    XLogCapture log;
    parcels.ioSnapshotLoad(QJsonObject{{"nextId", 50}});
    QCOMPARE(parcels.nextParcelId(), 50);
    QCOMPARE(log.count("using next Id 50", QtCriticalMsg), 1);
    // A lower next id (an older snapshot) would hand out ids the table already has.
    parcels.ioSnapshotLoad(QJsonObject{{"nextId", 10}});
    QCOMPARE(parcels.nextParcelId(), 50);
    QCOMPARE(log.count("next Id, 10 != 50", QtCriticalMsg), 1);
    QCOMPARE(log.count("using next Id 10", QtCriticalMsg), 0);
    parcels.ioSnapshotLoad(QJsonObject{{"nextId", "junk"}});
    QCOMPARE(parcels.nextParcelId(), 50);
    // A snapshot whose next id lags behind its own parcels: ids still never repeat.
    parcels.ioSnapshotLoad(
        QJsonObject{{"parcels", QJsonArray{QJsonObject{{"parcel_id", 60}}}}, {"nextId", 55}});
    QCOMPARE(parcels.nextParcelId(), 61);
    StoreWorld::onWorker([&] { id = parcels.newParcel(); });
    QCOMPARE(id, 61);
    QCOMPARE(parcels.keys(), QList<int>({60, 61}));
}

void TstParcelStore::nextIdOutsideItsRangeIsRefused()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    constexpr int last = DataParcelsModel::lastParcelId;
    QCOMPARE(last, 2147483646);
    parcels.setNextParcelId(5);
    XLogCapture log;
    for (const QJsonValue &bad : {QJsonValue(0), QJsonValue(-3), QJsonValue(double(last) + 1),
                                  QJsonValue(4294967296.0), QJsonValue(1e20), QJsonValue(7.5)}) {
        parcels.ioSnapshotLoad(QJsonObject{{"nextId", bad}});
        QCOMPARE(parcels.nextParcelId(), 5);
    }
    QCOMPARE(log.count("next Id refused:", QtCriticalMsg), 6);

    // The last id is handed out once; past it a new parcel is refused, never negative.
    parcels.ioSnapshotLoad(QJsonObject{{"nextId", last}});
    QCOMPARE(parcels.nextParcelId(), last);
    int id = 0;
    StoreWorld::onWorker([&] { id = parcels.newParcel(); });
    QCOMPARE(id, last);
    QCOMPARE(parcels.keys(), QList<int>({last}));
    bool refused = false;
    StoreWorld::onWorker([&] {
        try {
            parcels.newParcel();
        } catch (const Ex &ex) {
            refused = ex.error() == Exx::EX_AUTO_LOGIC;
        }
    });
    QVERIFY(refused);
    QCOMPARE(parcels.keys(), QList<int>({last}));

    // A table whose ids are used up is an error at open, not a wrapped id later.
    world.exec(
        QStringLiteral("insert or replace into parcel (parcel_id, session_name) values (%1, 'x')").arg(last));
    QVERIFY_THROWS_EXCEPTION(Ex, parcels.ioOpen());
}

// The production run's use: each new parcel from the run's thread, reported back with
// syncing once finished.
void TstParcelStore::newParcelFromWorkerStoresEveryRow()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    parcels.ioOpen();
    constexpr int count = 10000;
    QList<int> ids;
    ids.reserve(count);
    StoreWorld::onWorker([&] {
        for (int i = 0; i < count; ++i) {
            const int id = parcels.newParcel();
            ids << id;
            parcels.parcel(id)->setRetCode(i % 3);
            emit parcels.syncing(id);
        }
    });
    QCOMPARE(ids.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(ids.at(i), i + 1);
    QCOMPARE(parcels.nextParcelId(), count + 1);
    QCOMPARE(parcels.rowCount(), count);
    QCOMPARE(world.row("select count(*), min(parcel_id), max(parcel_id), sum(code), "
                       "count(distinct session_name) from parcel"),
             QStringList({"10000", "1", "10000", "9999", "1"}));
    QVERIFY(!parcels.parcel(count)->isDirty());
}

void TstParcelStore::newParcelOnTheModelsThreadRunsDirectly()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    QCOMPARE(parcels.newParcel(), 1);
    QCOMPARE(parcels.newParcel(), 2);
    parcels.onSyncing(2);
    parcels.onVacuum();
    QJsonObject section;
    parcels.ioStore(section);
    parcels.ioLoad(section);
    QCOMPARE(parcels.keys(), QList<int>());
    QCOMPARE(world.row("select group_concat(parcel_id) from parcel"), QStringList({"1,2"}));
}

// A program killed before the part's record was ever synced must not hand its id out
// again at the next start; an id whose row cannot be written is not handed out at all.
void TstParcelStore::newParcelIdIsKeptByTheTableAtOnce()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    QCOMPARE(parcels.ioOpen(), 0);
    int id = 0;
    StoreWorld::onWorker([&] { id = parcels.newParcel(); });
    QCOMPARE(id, 1);
    QCOMPARE(world.row("select parcel_id, code, session_name from parcel"), QStringList({"1", "-1", "S1"}));
    DataParcelsModel restarted;
    QCOMPARE(restarted.ioOpen(), 0);
    QCOMPARE(restarted.nextParcelId(), 2);

    world.exec("create trigger no_parcels before insert on parcel begin select raise(abort, 'refused'); end");
    std::optional<Ex> failure;
    StoreWorld::onWorker([&] {
        try {
            parcels.newParcel();
        } catch (const Ex &ex) {
            failure = ex;
        }
    });
    QVERIFY(failure);
    QCOMPARE(failure->error(), Exx::EX_SQLITE_PARCEL);
    QCOMPARE(parcels.nextParcelId(), 2);
    QCOMPARE(parcels.keys(), QList<int>({1}));
    QCOMPARE(parcels.rowCount(), 1);
}

void TstParcelStore::syncWritesEveryColumnOnce()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    const int full = world.media.addParcel();
    const int bare = world.media.addParcel();
    fill(*parcels.parcel(full));
    parcels.parcel(bare)->setSessionName(QString());
    QSignalSpy dirty(parcels.parcel(full), &Parcel::isDirtyChanged);

    StoreWorld::onWorker([&] { emit parcels.syncing(full); });
    StoreWorld::onWorker([&] { parcels.onSyncing(bare); });
    QVERIFY(!parcels.parcel(full)->isDirty());
    QVERIFY(!parcels.parcel(bare)->isDirty());
    const QString columns =
        "select code, embed, mark, input, input_cell, dest_device, dest_socket, pick_at, "
        "in_nid, device, socket, start_at, stop_at, duration, place_at, out_nid, dest_out, "
        "dest_cell, pin3d, output, output_cell, typeof(device_socket_offset), "
        "output_cell_offset, session_name from parcel where parcel_id = ";
    QCOMPARE(world.row(columns + QString::number(full)),
             QStringList({"0", "7", "3", "1",          "5",          "2",    "1",          "1700000000",
                          "1", "2", "3", "1700000010", "1700000020", "9.5",  "1700000030", "3",
                          "4", "6", "0", "4",          "8",          "blob", "NULL",       "S1"}));
    QCOMPARE(world.row(columns + QString::number(bare)),
             QStringList({"-1",   "-1",  "-1",   "-1", "-1", "-1", "-1", "NULL", "-1", "-1",   "-1",   "NULL",
                          "NULL", "0.0", "NULL", "-1", "-1", "-1", "-1", "-1",   "-1", "null", "NULL", "."}));
    const QJsonObject offset =
        QJsonDocument::fromJson(
            world.row("select device_socket_offset from parcel where parcel_id = 1").value(0).toUtf8())
            .object();
    QCOMPARE(offset.value("x").toDouble(), 1.5);
    QCOMPARE(offset.value("y").toDouble(), -2.25);

    // A clean parcel is not written again: the row deleted behind the store stays gone.
    world.exec("delete from parcel where parcel_id = 1");
    parcels.onSyncing(full);
    QCOMPARE(world.row("select count(*) from parcel"), QStringList({"1"}));
    // Dirty again: the row is replaced, never doubled.
    parcels.parcel(bare)->setMark(9);
    parcels.onSyncing(bare);
    QCOMPARE(world.row("select count(*), max(mark) from parcel"), QStringList({"1", "9"}));
    QCOMPARE(world.xray.rowCount(), 0);
}

void TstParcelStore::syncOfUnknownIdStoresNothing()
{
    StoreWorld world;
    world.media.addParcel();
    XLogCapture log;
    StoreWorld::onWorker([&] { emit world.parcels().syncing(5); });
    QCOMPARE(log.count("oops, no id 5", QtCriticalMsg), 1);
    // Only the row written when the parcel was made.
    QCOMPARE(world.row("select count(*) from parcel"), QStringList({"1"}));
}

// A failed write leaves its queued slot as an error record, the caller goes on, and the
// parcel keeps its changes for a later write.
void TstParcelStore::databaseFailuresAreReported()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    const int id = world.media.addParcel();
    QSignalSpy errors(&world.xray, &XRay::errorFound);
    QSignalSpy resets(&parcels, &QAbstractItemModel::modelReset);

    world.exec("create trigger no_parcels before insert on parcel begin select raise(abort, 'refused'); end");
    StoreWorld::onWorker([&] { emit parcels.syncing(id); });
    StoreWorld::onWorker([&] { parcels.onVacuum(); });
    QCOMPARE(errors.count(), 2);
    for (const QList<QVariant> &error : errors) {
        const Ex ex = error.at(0).value<Ex>();
        QCOMPARE(ex.error(), Exx::EX_SQLITE_PARCEL);
        QCOMPARE(ex.brief(), QStringLiteral("DB (sessions) is not executed properly."));
        QVERIFY(ex.attachedObject().value("errorText").toString().contains("refused"));
        QCOMPARE(ex.attachedObject().value("connection").toString(), QStringLiteral("sessions"));
    }
    QVERIFY(parcels.parcel(id)->isDirty());
    // The vacuum ended its reset and let go of the lock.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(parcels.keys(), QList<int>({id}));

    // A table that takes no row is found at open, not at the first part of a run; the
    // probe leaves nothing behind.
    const QString before = world.row("select count(*) from parcel").value(0);
    try {
        parcels.ioOpen();
        QFAIL("no error");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_SQLITE_PARCEL);
        QCOMPARE(ex.brief(), QStringLiteral("DB (sessions) cannot be written."));
        QVERIFY(ex.attachedObject().value("errorText").toString().contains("refused"));
    }
    world.exec("drop trigger no_parcels");
    QCOMPARE(parcels.ioOpen(), 0);
    QCOMPARE(world.row("select count(*) from parcel").value(0), before);

    world.exec("drop table parcel");
    try {
        parcels.ioOpen();
        QFAIL("no error");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_SQLITE_PARCEL);
        QCOMPARE(ex.brief(), QStringLiteral("DB (sessions) is not executed properly."));
        QCOMPARE(ex.attachedObject().value("query").toString(),
                 QStringLiteral("select max(rowid) from parcel;"));
    }
    parcels.onSyncing(id);
    QCOMPARE(errors.count(), 3);
    QCOMPARE(errors.last().at(0).value<Ex>().brief(),
             QStringLiteral("DB (sessions) is not prepared properly."));
}

void TstParcelStore::vacuumKeepsExactlyTheHeldParcels()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    QList<int> ids;
    for (int i = 0; i < 7; ++i)
        ids << world.media.addParcel();
    Device &unit = *deviceList.at(1);
    world.media.trayA.cell(2)->setPayload(ids[0]);
    unit.socketList().at(1)->setPayload(ids[1]);
    nozzleList.at(3)->setPayload(ids[2]);
    world.media.reelOut.cell(0)->setPayload(ids[3]);
    // Not among the unit's working sockets (two, by the project's size): not held.
    unit.socketList().at(2)->setPayload(ids[4]);
    for (int id : {ids[2], ids[5]})
        parcels.parcel(id)->setIsDirty(false);
    const QPointer<Parcel> dropped = parcels.parcel(ids[4]);
    // What the vacuum writes, apart from the rows written when the parcels were made.
    world.exec("delete from parcel");

    StoreWorld::onWorker([&] { emit parcels.vacuum(); });
    const QList<int> kept{ids[0], ids[1], ids[2], ids[3]};
    QCOMPARE(parcels.keys(), kept);
    QCOMPARE(parcels.rowCount(), 4);
    // Every dirty parcel was written first, kept or not; kept ones stay dirty.
    QCOMPARE(
        world.row("select group_concat(parcel_id) from (select parcel_id from parcel order by 1)"),
        QStringList(
            {QStringLiteral("%1,%2,%3,%4,%5").arg(ids[0]).arg(ids[1]).arg(ids[3]).arg(ids[4]).arg(ids[6])}));
    QVERIFY(parcels.parcel(ids[0])->isDirty());
    QVERIFY(!parcels.parcel(ids[2])->isDirty());
    QTRY_VERIFY(dropped.isNull());
}

void TstParcelStore::snapshotRoundTrip()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    const int full = world.media.addParcel();
    const int clean = world.media.addParcel();
    fill(*parcels.parcel(full));
    parcels.parcel(clean)->setIsDirty(false);
    QJsonObject section;
    QCOMPARE(parcels.ioSnapshotStore(section), 0);
    QCOMPARE(section.value("nextId").toInt(), 3);
    QCOMPARE(section.value("parcels").toArray().size(), 2);
    const QJsonObject stored = section.value("parcels").toArray().at(0).toObject();
    QCOMPARE(stored.value("pick_at").toString(),
             QDateTime::fromSecsSinceEpoch(1700000000).toString(Qt::TextDate));
    QVERIFY(stored.contains("device_socket_offset"));
    QVERIFY(!stored.contains("output_cell_offset"));

    DataParcelsModel restored;
    QCOMPARE(restored.ioSnapshotLoad(section), 0);
    QCOMPARE(restored.nextParcelId(), 3);
    QCOMPARE(restored.keys(), QList<int>({full, clean}));
    const Parcel &a = *restored.parcel(full);
    const Parcel &b = *parcels.parcel(full);
    QCOMPARE(a.parent(), nullptr);
    QVERIFY(a.isDirty());
    QVERIFY(!restored.parcel(clean)->isDirty());
    for (const char *name :
         {"retCode",    "embed",    "mark",     "idIn",        "idInCell",  "idDestDevice", "idDestSocket",
          "inNozzleId", "idDevice", "idSocket", "outNozzleId", "idDestOut", "idDestCell",   "idOut",
          "idOutCell",  "pin3d",    "duration", "sessionName", "startAt",   "stopAt",       "placeAt"})
        QCOMPARE(a.property(name), b.property(name));
    // Times keep whole seconds.
    QCOMPARE(a.pickAt(), QDateTime::fromSecsSinceEpoch(1700000000));
    QCOMPARE(a.cvSocketStatus(), 2);
    QCOMPARE(a.offsetSocket(), ackAt(1.5, -2.25));
    QCOMPARE(a.cvOutCellStatus(), 0);
    QCOMPARE(a.offsetOutCell(), Ack());
    restored.ioClose();
}

void TstParcelStore::snapshotEdgeCases()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    parcels.setNextParcelId(100);
    XLogCapture log;
    const QJsonArray list{
        QJsonObject{{"code", 4}},
        QJsonObject{{"parcel_id", 8}, {"device_socket_offset", "not json"}, {"dirty", false}},
        QJsonObject{{"parcel_id", 8}, {"mark", 2}, {"start_at", "garbage"}, {"embed", 1e20}},
    };
    parcels.ioLoad(QJsonObject{{"parcels", list}});
    QCOMPARE(parcels.nextParcelId(), 100);
    QCOMPARE(parcels.keys(), QList<int>({-1, 8}));
    QCOMPARE(log.count("oops 8 in", QtCriticalMsg), 1);
    const Parcel *later = parcels.parcel(8);
    QCOMPARE(later->mark(), 2);
    QCOMPARE(later->embed(), -1);
    QVERIFY(!later->startAt().isValid());
    QVERIFY(later->isDirty());

    parcels.ioLoad(QJsonObject{{"parcels", QJsonArray{list.at(1)}}});
    const Parcel *odd = parcels.parcel(8);
    QCOMPARE(odd->cvSocketStatus(), 2);
    QCOMPARE(odd->offsetSocket().x(), 0.0);
    QVERIFY(!odd->isDirty());
    // Without "parcels" the map stays, without "nextId" the next id.
    parcels.ioLoad(QJsonObject{{"nextId", 120}});
    QCOMPARE(parcels.keys(), QList<int>({8}));
    QCOMPARE(parcels.nextParcelId(), 120);
    parcels.ioLoad(QJsonObject{{"parcels", QJsonArray()}});
    QCOMPARE(parcels.keys(), QList<int>());
    QCOMPARE(parcels.nextParcelId(), 120);
}

void TstParcelStore::closeDeletesAndResetForgets()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    const QPointer<Parcel> first = parcels.parcel(world.media.addParcel());
    QCOMPARE(parcels.ioReset(), 0);
    QCOMPARE(parcels.rowCount(), 0);
    QCOMPARE(parcels.nextParcelId(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first.isNull());

    const QPointer<Parcel> second = parcels.parcel(world.media.addParcel());
    QCOMPARE(parcels.ioClose(), 0);
    QCOMPARE(parcels.rowCount(), 0);
    QTRY_VERIFY(second.isNull());
}

// A result that lands after the session end's vacuum (a unit finishing after the stop)
// reaches the table at close, not only the snapshot; a failed write costs no other.
void TstParcelStore::closeWritesWhatIsStillDirty()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    parcels.ioOpen();
    const int passed = world.media.addParcel();
    const int failed = world.media.addParcel();
    const int clean = world.media.addParcel();
    parcels.onSyncing(clean);
    world.exec(QStringLiteral("update parcel set code = 9 where parcel_id = %1").arg(clean));
    parcels.parcel(passed)->setRetCode(0);
    parcels.parcel(failed)->setRetCode(3);
    world.exec(QStringLiteral("create trigger no_failed before insert on parcel when new.parcel_id = %1 "
                              "begin select raise(abort, 'refused'); end")
                   .arg(failed));
    QSignalSpy errors(&world.xray, &XRay::errorFound);
    QCOMPARE(parcels.ioClose(), 0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(world.row(QStringLiteral("select group_concat(parcel_id || ':' || code) from "
                                      "(select * from parcel order by parcel_id)")),
             QStringList{QStringLiteral("%1:0,%2:-1,%3:9").arg(passed).arg(failed).arg(clean)});
    QCOMPARE(parcels.rowCount(), 0);
}

// A snapshot stored while a run went on holds a part as it was then, still to be written;
// the run then placed it and wrote its row. After a crash the row, not the copy, stands.
void TstParcelStore::recoveryTakesRowsOverAnOlderSnapshot()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    parcels.ioOpen();
    const int placed = world.media.addParcel();
    const int carried = world.media.addParcel();
    parcels.parcel(placed)->setRetCode(-1);
    parcels.parcel(carried)->setRetCode(-1);
    QJsonObject snapshot;
    QCOMPARE(parcels.ioSnapshotStore(snapshot), 0);
    parcels.parcel(placed)->setRetCode(0);
    parcels.write(placed);
    parcels.parcel(carried)->setRetCode(5);
    const QJsonArray checkpoint = parcels.recordsOf({carried}, {});

    DataParcelsModel restarted;
    QCOMPARE(restarted.ioOpen(), 0);
    QCOMPARE(restarted.ioSnapshotLoad(snapshot), 0);
    QVERIFY(restarted.parcel(placed)->isDirty());
    restarted.recover(checkpoint, {placed, carried});
    QCOMPARE(restarted.parcel(placed)->retCode(), 0);
    QVERIFY(!restarted.parcel(placed)->isDirty());
    QCOMPARE(restarted.parcel(carried)->retCode(), 5);
    QCOMPARE(restarted.ioClose(), 0);
    QCOMPARE(world.row(QStringLiteral("select code from parcel where parcel_id = %1").arg(placed)),
             QStringList{QStringLiteral("0")});
}

// The records thread's new row is queued to the list's thread; a reset made there before
// it arrives (a reset right after a run) is newer: the row must not come back after it.
void TstParcelStore::rowsDropAnUpdateOlderThanThem()
{
    StoreWorld world;
    DataParcelsModel &parcels = world.parcels();
    QThread records;
    records.start();
    parcels.setRecordsThread(&records);
    const auto done = qScopeGuard([&] {
        parcels.setRecordsThread(nullptr);
        records.quit();
        records.wait();
    });
    QCOMPARE(parcels.ioOpen(), 0);
    // This thread waits for the records thread and serves no event meanwhile: the new
    // row's update stays queued here.
    const int id = parcels.newParcel();
    QCOMPARE(parcels.rowCount(), 0);
    parcels.ioReset();
    QCoreApplication::processEvents();
    QCOMPARE(parcels.rowCount(), 0);
    QVERIFY(!parcels.contains(id));
    // A later part is shown as ever.
    const int next = parcels.newParcel();
    QTRY_COMPARE(parcels.rowCount(), 1);
    QCOMPARE(parcels.data(parcels.index(0)).value<QObject *>(), parcels.parcel(next));
}

// A part placed whose record was refused is counted when its row is written at last, in
// the scopes it was placed under, once: a snapshot taken before still owes it, and a row
// already placed says it was counted.
void TstParcelStore::owedCountIsWrittenOnceWithItsRow()
{
    StoreWorld world;
    Job job;
    objectRegistry.job = &job;
    auto unregister = qScopeGuard([] { objectRegistry.job = nullptr; });
    job.applyConf({{"name", "A"}, {"qty", 9}, {"is_total", false}});
    DataParcelsModel &parcels = world.parcels();
    parcels.ioOpen();
    const auto stored = [&world](const QString &statement) { return world.row(statement).value(0); };
    const int first = world.media.addParcel();
    const int second = world.media.addParcel();
    for (const int id : {first, second}) {
        fill(*parcels.parcel(id));
        parcels.owe(id, ScopeCount(true).owed());
    }
    QJsonObject snapshot;
    QCOMPARE(parcels.ioSnapshotStore(snapshot), 0);

    // Refused again: still owed, the row not placed, nothing counted.
    world.exec(QStringLiteral("create trigger refuse before update on job9 begin select raise(abort, "
                              "'refused'); end"));
    world.exec(QStringLiteral("create trigger refuse_s before insert on session9 begin select "
                              "raise(abort, 'refused'); end"));
    QVERIFY_THROWS_EXCEPTION(Ex, parcels.settleOwed());
    QCOMPARE(parcels.owing(), QList<int>({first, second}));
    QCOMPARE(stored(QStringLiteral("select count(*) from parcel where place_at is not null")), "0");
    QCOMPARE(job.pass(), 0);
    world.exec(QStringLiteral("drop trigger refuse"));
    world.exec(QStringLiteral("drop trigger refuse_s"));

    // Its row written by a sync: counted with it, shown and stored alike.
    parcels.onSyncing(first);
    QCOMPARE(parcels.owing(), QList<int>({second}));
    QCOMPARE(job.pass(), 1);
    QCOMPARE(world.session.pass(), 1);
    QCOMPARE(stored(QStringLiteral("select pass from job9 where name = 'A'")), "1");
    QCOMPARE(stored(QStringLiteral("select pass from session9 where name = 'S1'")), "1");

    // The job left before the other is written: its row takes the part, the new one not.
    job.applyConf({{"name", "B"}, {"qty", 9}, {"is_total", false}});
    parcels.settleOwed();
    QVERIFY(parcels.owing().isEmpty());
    QCOMPARE(job.pass(), 0);
    QCOMPARE(stored(QStringLiteral("select group_concat(name || ':' || pass) from job9")), "A:2,B:0");
    QCOMPARE(world.session.pass(), 2);
    QVERIFY(!parcels.parcel(second)->isDirty());

    // The snapshot taken before still owes both: their placed rows say they counted.
    DataParcelsModel restarted;
    QCOMPARE(restarted.ioOpen(), 0);
    QCOMPARE(restarted.ioSnapshotLoad(snapshot), 0);
    QCOMPARE(restarted.owing(), QList<int>({first, second}));
    restarted.settleOwed();
    QVERIFY(restarted.owing().isEmpty());
    QCOMPARE(stored(QStringLiteral("select group_concat(name || ':' || pass) from job9")), "A:2,B:0");
    QCOMPARE(stored(QStringLiteral("select pass from session9 where name = 'S1'")), "2");
}

QTEST_GUILESS_MAIN(TstParcelStore)
#include "tst_parcelstore.moc"
