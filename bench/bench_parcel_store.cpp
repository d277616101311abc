// Parcel rows written into a real sessions.db the way the production run writes them:
// from a run thread through the blocking hop (newParcel and syncing per part) in three
// rounds of 5,000 parts, so that the store holds 0, 5,000 and 10,000 parcels at their
// start; then on the store's own thread (one row's write, the time a part waits for
// it), and from a run thread again with a reader thread querying the table on a
// connection of its own. Prints rows per second, the per-row latency, the run thread's
// newParcel latency per 5,000 parcels held (which must not grow with them) and the
// journal mode.

#include "SessionsDb.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/Session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int rowsPerPhase = 5000;

void fill(Parcel &p, int i)
{
    const QDateTime now = QDateTime::currentDateTime();
    p.setRetCode(i % 7 == 0 ? 3 : 0);
    p.setEmbed(i);
    p.setIdIn(0);
    p.setIdInCell(i % 100);
    p.setIdDestDevice(i % 8);
    p.setIdDestSocket(i % 4);
    p.setPickAt(now);
    p.setInNozzleId(i % 4);
    p.setIdDevice(i % 8);
    p.setIdSocket(i % 4);
    p.setStartAt(now);
    p.setStopAt(now);
    p.setDuration(12.5);
    p.setPlaceAt(now);
    p.setOutNozzleId(i % 4);
    p.setIdOut(1);
    p.setIdOutCell(i % 100);
    Ack ack;
    ack.setX(12.25);
    ack.setY(-3.5);
    ack.setQ(0.93);
    ack.setTs(now);
    p.setOffsetSocket(ack);
    p.setCvSocketStatus(2);
}

struct Figures {
    double rowsPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double newParcelP50Us = 0; // the run thread's newParcel alone
    long readerQueries = 0;
};

double percentile(std::vector<qint64> &ns, double q)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    return double(ns[size_t(q * double(ns.size() - 1))]) / 1000.0;
}

// Each row on the store's thread: the write a part waits for when it is reported.
Figures ownThread(DataParcelsModel &store)
{
    std::vector<qint64> ns;
    ns.reserve(rowsPerPhase);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < rowsPerPhase; ++i) {
        const int id = store.newParcel();
        fill(*store.parcel(id), i);
        QElapsedTimer one;
        one.start();
        store.onSyncing(id);
        ns.push_back(one.nsecsElapsed());
    }
    Figures f;
    f.rowsPerSecond = rowsPerPhase * 1e9 / double(total.nsecsElapsed());
    f.p50Us = percentile(ns, 0.5);
    f.p99Us = percentile(ns, 0.99);
    return f;
}

// The production run's path: a run thread makes and reports every part while this
// thread serves the hops; optionally a reader queries the table all the while.
Figures fromRunThread(DataParcelsModel &store, const QString &file, bool withReader)
{
    std::atomic<bool> done{false};
    std::atomic<long> queries{0};
    std::unique_ptr<QThread> reader;
    if (withReader) {
        reader.reset(QThread::create([&] {
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
                db.setDatabaseName(file);
                if (!db.open())
                    return;
                QSqlQuery query(db);
                while (!done.load()) {
                    query.exec(
                        QStringLiteral("select count(*), sum(code = 0), max(place_at) from parcel "
                                       "where parcel_id > (select max(parcel_id) - 1000 from parcel)"));
                    while (query.next()) {
                    }
                    ++queries;
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        }));
        reader->start();
    }
    std::vector<qint64> ns;
    std::vector<qint64> newNs;
    ns.reserve(rowsPerPhase);
    newNs.reserve(rowsPerPhase);
    QElapsedTimer total;
    std::unique_ptr<QThread> run(QThread::create([&] {
        total.start();
        for (int i = 0; i < rowsPerPhase; ++i) {
            QElapsedTimer one;
            one.start();
            const int id = store.newParcel();
            newNs.push_back(one.nsecsElapsed());
            fill(*store.parcel(id), i);
            emit store.syncing(id);
            ns.push_back(one.nsecsElapsed());
        }
    }));
    QEventLoop loop;
    QObject::connect(run.get(), &QThread::finished, &loop, &QEventLoop::quit);
    run->start();
    loop.exec();
    const qint64 elapsed = total.nsecsElapsed();
    done.store(true);
    if (reader)
        reader->wait();
    Figures f;
    f.rowsPerSecond = rowsPerPhase * 1e9 / double(elapsed);
    f.p50Us = percentile(ns, 0.5);
    f.p99Us = percentile(ns, 0.99);
    f.newParcelP50Us = percentile(newNs, 0.5);
    f.readerQueries = queries.load();
    return f;
}

QString pragma(const SessionsDb &db, const char *name)
{
    QSqlQuery query(db.db());
    query.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
    return query.next() ? query.value(0).toString() : QStringLiteral("?");
}

void print(const char *phase, const Figures &f)
{
    std::printf("%-40s %9.0f rows/s   p50 %7.1f us   p99 %7.1f us", phase, f.rowsPerSecond, f.p50Us, f.p99Us);
    if (f.newParcelP50Us > 0)
        std::printf("   newParcel p50 %7.1f us", f.newParcelP50Us);
    if (f.readerQueries)
        std::printf("   reader %ld queries", f.readerQueries);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    XRay xray;
    objectRegistry.xray = &xray;
    Session session;
    session.setName(QStringLiteral("bench"));
    objectRegistry.session = &session;
    Figures own, read;
    std::vector<Figures> rounds;
    {
        SessionsDb db;
        if (db.outcome != Databases::Opened) {
            std::printf("sessions.db did not open\n");
            return 1;
        }
        DataParcelsModel store;
        store.ioOpen();
        std::printf("journal_mode=%s synchronous=%s (1 = NORMAL), %d rows per phase\n",
                    qPrintable(pragma(db, "journal_mode")), qPrintable(pragma(db, "synchronous")),
                    rowsPerPhase);
        for (int round = 0; round < 3; ++round) {
            const int held = int(store.keys().size());
            rounds.push_back(fromRunThread(store, db.path(), false));
            print(qPrintable(QStringLiteral("run thread, %1-%2 held").arg(held).arg(held + rowsPerPhase)),
                  rounds.back());
        }
        own = ownThread(store);
        print("one row on the store's thread", own);
        read = fromRunThread(store, db.path(), true);
        print("run thread, with a reader", read);
        QSqlQuery count(db.db());
        count.exec(QStringLiteral("select count(*) from parcel"));
        std::printf("rows in table: %s, errors: %d\n",
                    count.next() ? qPrintable(count.value(0).toString()) : "?", xray.rowCount());
        store.ioClose();
    }
    objectRegistry.session = nullptr;
    objectRegistry.xray = nullptr;
    // A part's row must never hold a run up noticeably: well under a millisecond each.
    const bool rowOk = own.p50Us < 1000;
    std::printf("bound: p50 row write < 1000 us: %s\n", rowOk ? "ok" : "MISSED");
    // A new parcel costs the same however many the store holds: the p50 of every round
    // within 20 % of the smallest, or 20 us when that is more.
    double least = rounds.front().newParcelP50Us;
    double most = least;
    for (const Figures &f : rounds) {
        least = std::min(least, f.newParcelP50Us);
        most = std::max(most, f.newParcelP50Us);
    }
    const bool flat = most - least <= std::max(0.2 * least, 20.0);
    std::printf("bound: newParcel p50 flat from 0 to %d held (spread %.1f us, allowed %.1f us): %s\n",
                3 * rowsPerPhase, most - least, std::max(0.2 * least, 20.0), flat ? "ok" : "MISSED");
    return rowOk && flat ? 0 : 1;
}
