/*
 * Drives the parcel model through its own calls and through the item-model interface a view uses,
 * and checks that both agree. Each test builds its own MediaWorld, adds parcels to it, then looks
 * them up by id and by row. Signal spies tell an inserted row from a changed one. One test moves
 * the adding and the lookups to other threads while the test's thread keeps delivering events.
 */
#include "records/DataParcelsModel.h"

#include "MediaWorld.h"
#include "media/Parcel.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <random>

class TstDataParcelsModel : public QObject {
    Q_OBJECT

private slots:
    void newParcelsTakeTheNextIds();
    void lookupOfIdBelowOneThrows_data();
    void lookupOfIdBelowOneThrows();
    void lookupOfUnknownIdIsNull();
    void readersNeverSeeLostOrTornParcels();
    void rowsAreTheIdsInAscendingOrder();
};

void TstDataParcelsModel::newParcelsTakeTheNextIds()
{
    MediaWorld world;
    world.parcels.setNextParcelId(42);
    // The spies are attached after the counter is set to 42, so they count just the two additions.
    QSignalSpy next(&world.parcels, &DataParcelsModel::nextParcelIdChanged);
    QSignalSpy rows(&world.parcels, &QAbstractItemModel::rowsInserted);
    QCOMPARE(world.addParcel(), 42);
    QCOMPARE(world.addParcel(), 43);
    QCOMPARE(world.parcels.nextParcelId(), 44);
    QCOMPARE(next.count(), 2);
    QCOMPARE(rows.count(), 2);
    QCOMPARE(world.parcels.rowCount(), 2);
    QCOMPARE(world.parcels.keys(), QList<int>({42, 43}));
    QVERIFY(world.parcels.contains(43));
    Parcel *parcel = world.parcels.parcel(43);
    QVERIFY(parcel);
    QCOMPARE(parcel->parcelId(), 43);
    QVERIFY(parcel->isDirty());
    QCOMPARE(parcel->parent(), &world.parcels);
    QCOMPARE(world.parcels.data(world.parcels.index(1)).value<QObject *>(), parcel);
}

void TstDataParcelsModel::lookupOfIdBelowOneThrows_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("0") << 0;
    QTest::newRow("-2") << -2;
}

void TstDataParcelsModel::lookupOfIdBelowOneThrows()
{
    QFETCH(int, id);
    MediaWorld world;
    try {
        world.parcels.parcel(id);
        QFAIL("no error");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_AUTO_LOGIC);
        QCOMPARE(ex.brief(), QStringLiteral("parcel id (%1) <= 0").arg(id));
    }
}

void TstDataParcelsModel::lookupOfUnknownIdIsNull()
{
    MediaWorld world;
    world.addParcel();
    // The expected message must be announced before the call that logs it, and one announcement
    // covers one message, hence the repeat for retCodeOf. The single parcel added has id 1, so 2
    // is unknown.
    QTest::ignoreMessage(QtCriticalMsg, "parcel id (2) not found.");
    QCOMPARE(world.parcels.parcel(2), nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "parcel id (2) not found.");
    QCOMPARE(world.parcels.retCodeOf(2), std::nullopt);
}

// Eight threads look parcels up while the run's thread adds them: every id handed out
// must be found, as itself.
void TstDataParcelsModel::readersNeverSeeLostOrTornParcels()
{
    MediaWorld world;
    world.openSessions();
    constexpr int count = 1500;
    // Holds the newest id, stored after newParcel returned it, so each id from 1 up to it must
    // already be found. Zero means none yet.
    std::atomic<int> published{0};
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<long> lookups{0};

    std::unique_ptr<QThread> adder(QThread::create([&] {
        for (int i = 0; i < count; ++i)
            published.store(world.parcels.newParcel());
        done.store(true);
    }));
    std::vector<std::unique_ptr<QThread>> readers;
    for (int r = 0; r < 8; ++r) {
        readers.emplace_back(QThread::create([&, r] {
            // Seeding with r + 1 keeps the sequences distinct: this engine turns seed 0 into 1, so
            // readers 0 and 1 would otherwise pick alike.
            std::minstd_rand random(r + 1);
            while (!done.load()) {
                const int last = published.load();
                if (last < 1)
                    continue;
                // With last = 5 the remainder is 0 to 4 and the id 1 to 5.
                const int id = 1 + int(random() % unsigned(last));
                const Parcel *parcel = world.parcels.parcel(id);
                const std::optional<int> ret = world.parcels.retCodeOf(id);
                if (!parcel || parcel->parcelId() != id || ret != -1 || !world.parcels.contains(id))
                    ++faults;
                ++lookups;
            }
        }));
    }
    for (auto &reader : readers)
        reader->start();
    adder->start();
    QElapsedTimer clock;
    clock.start();
    // Events queued to this thread are delivered between the one-millisecond waits; one long wait
    // would hold them back.
    while (!adder->wait(1) && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    // Set here too, so that the readers leave their loop even if the adder ran out of time.
    done.store(true);
    for (auto &reader : readers)
        QVERIFY(reader->wait(10000));
    QVERIFY(adder->isFinished());
    QCOMPARE(faults.load(), 0);
    // Without a single lookup, zero faults would prove nothing.
    QVERIFY(lookups.load() > 0);
    QCOMPARE(world.parcels.keys().size(), count);
    QCOMPARE(world.parcels.rowCount(), count);
}

// Row r is the r-th id in ascending order, however the parcels arrived: from a snapshot
// in any order, new ones after the largest id, one below it, one replacing its id.
void TstDataParcelsModel::rowsAreTheIdsInAscendingOrder()
{
    MediaWorld world;
    DataParcelsModel &parcels = world.parcels;
    const auto rowIds = [&] {
        QList<int> ids;
        for (int r = 0; r < parcels.rowCount(); ++r)
            ids << qobject_cast<Parcel *>(parcels.data(parcels.index(r)).value<QObject *>())->parcelId();
        return ids;
    };
    parcels.ioLoad(
        QJsonObject{{"parcels", QJsonArray{QJsonObject{{"parcel_id", 30}}, QJsonObject{{"parcel_id", 10}},
                                           QJsonObject{{"parcel_id", 20}}}},
                    {"nextId", 31}});
    QCOMPARE(rowIds(), (QList<int>{10, 20, 30}));

    QSignalSpy inserted(&parcels, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&parcels, &QAbstractItemModel::dataChanged);
    QCOMPARE(world.addParcel(), 31);
    // Argument 1 of rowsInserted is the first new row: 31 follows 10, 20 and 30, so row 3.
    QCOMPARE(inserted.last().at(1).toInt(), 3);
    parcels.setNextParcelId(15);
    QCOMPARE(world.addParcel(), 15);
    QCOMPARE(inserted.last().at(1).toInt(), 1);
    QCOMPARE(rowIds(), (QList<int>{10, 15, 20, 30, 31}));

    // Id 20 is already held, so the parcel is replaced in place: no third insertion, but one
    // dataChanged for row 2.
    parcels.setNextParcelId(20);
    QCOMPARE(world.addParcel(), 20);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(rowIds(), (QList<int>{10, 15, 20, 30, 31}));
    QCOMPARE(parcels.data(parcels.index(2)).value<QObject *>(), parcels.parcel(20));
    // Five rows end at index 4, so row 5 yields an invalid QVariant.
    QCOMPARE(parcels.data(parcels.index(5)), QVariant());

    parcels.ioReset();
    QCOMPARE(parcels.rowCount(), 0);
    QCOMPARE(parcels.data(parcels.index(0)), QVariant());
}

QTEST_GUILESS_MAIN(TstDataParcelsModel)
#include "tst_dataparcelsmodel.moc"
