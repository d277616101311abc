#include "records/DataParcelsModel.h"

#include "MediaWorld.h"
#include "media/Parcel.h"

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
};

void TstDataParcelsModel::newParcelsTakeTheNextIds()
{
    MediaWorld world;
    world.parcels.setNextParcelId(42);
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
    constexpr int count = 1500;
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
            std::minstd_rand random(r + 1);
            while (!done.load()) {
                const int last = published.load();
                if (last < 1)
                    continue;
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
    while (!adder->wait(1) && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    done.store(true);
    for (auto &reader : readers)
        QVERIFY(reader->wait(10000));
    QVERIFY(adder->isFinished());
    QCOMPARE(faults.load(), 0);
    QVERIFY(lookups.load() > 0);
    QCOMPARE(world.parcels.keys().size(), count);
    QCOMPARE(world.parcels.rowCount(), count);
}

QTEST_GUILESS_MAIN(TstDataParcelsModel)
#include "tst_dataparcelsmodel.moc"
