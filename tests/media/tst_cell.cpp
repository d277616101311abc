/*
 * Checks a medium's cell: the names it builds, the colour it derives from its use flag and
 * payload, and the signals its writers send. A test builds its own medium or world, takes a cell,
 * attaches spies or an ordered log, writes through the setters and compares counts or order. Spies
 * count from the moment they attach, so a write that prepares the starting state has to come
 * before them.
 */
#include "media/Cell.h"

#include "MediaWorld.h"
#include "media/Parcel.h"

#include <QSignalSpy>
#include <QTest>

class TstCell : public QObject {
    Q_OBJECT

private slots:
    void namesJoinMediumAndPosition();
    void colour_data();
    void colour();
    void writersAnnounceColour();
    void setPayloadAnnouncesColourWithEachId();
    void ordXYComparesFuzzily_data();
    void ordXYComparesFuzzily();
    void cacheIsUsed();
    void colourAnnouncedOnOwnThreadForWorkerWrites();
};

void TstCell::namesJoinMediumAndPosition()
{
    // The last argument is the number of cells; 0 leaves the medium without any, because the cell
    // under test is built by hand with its own index and names.
    TestMedium trayA(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 0);
    Cell cell(&trayA, 4, QStringLiteral("CellUL"), QStringLiteral("Upper left"), nullptr);
    // The long forms put the medium in front: tag TrayA and cell tag CellUL give TrayA::CellUL,
    // and the long name joins the two display names the same way.
    QCOMPARE(cell.cellLongTag(), QStringLiteral("TrayA::CellUL"));
    QCOMPARE(cell.cellLongName(), QStringLiteral("TrayA name::Upper left"));
    QCOMPARE(cell.cellShortTag(), QStringLiteral("CellUL"));
    QCOMPARE(cell.cellShortName(), QStringLiteral("Upper left"));
    QCOMPARE(cell.cellIdx(), 4);
    QCOMPARE(cell.io(), &trayA);
    QVERIFY(cell.isUsed() && !cell.isBad() && cell.isUsedCached());
    QCOMPARE(cell.ordXY(), QPointF(0, 0));
    QCOMPARE(cell.ordZ(), 0.0);
    QVERIFY(dynamic_cast<Goodness *>(&cell));
}

void TstCell::colour_data()
{
    QTest::addColumn<bool>("isUsed");
    QTest::addColumn<int>("payload"); // above 0: a parcel with this retCode + 1000 as its result
    QTest::addColumn<QColor>("colour");
    // The use flag outranks the payload: 1000 stands for a parcel with result 0, which is green on
    // a used cell and grey here.
    QTest::newRow("not used, parcel passed") << false << 1000 << QColor(128, 128, 128);
    QTest::newRow("free") << true << -2 << QColor(0, 0, 0);
    QTest::newRow("below free") << true << -7 << QColor(0, 0, 0);
    QTest::newRow("unavailable") << true << -1 << QColor(165, 42, 42);
    QTest::newRow("part without record") << true << 0 << QColor(0, 0, 128);
    QTest::newRow("not programmed") << true << 999 << QColor(0, 255, 255);
    QTest::newRow("passed") << true << 1000 << QColor(0, 128, 0);
    QTest::newRow("failed") << true << 1005 << QColor(127, 0, 0);
    // 997 gives the result -3. It shares its colour with the row for id 77, whose missing record
    // reads as a result of -2.
    QTest::newRow("result below -1") << true << 997 << QColor(128, 0, 128);
    QTest::newRow("no record") << true << 77 << QColor(128, 0, 128);
}

void TstCell::colour()
{
    QFETCH(bool, isUsed);
    QFETCH(int, payload);
    QFETCH(QColor, colour);
    MediaWorld world;
    Cell *cell = world.trayM.cell(0);
    cell->setIsUsed(isUsed);
    // Splits the two meanings of the column: 999 becomes a real parcel with result -1, while 77 is
    // written as a bare id that no parcel was added for.
    if (payload >= 900) {
        const int id = world.addParcel();
        world.parcels.parcel(id)->setRetCode(payload - 1000);
        cell->setPayload(id);
    } else {
        cell->setPayload(payload);
    }
    // An expected message has to be registered before the call that logs it, and the test fails if
    // it does not arrive. It is registered again further down because the second colour read looks
    // the record up anew.
    if (payload == 77)
        QTest::ignoreMessage(QtCriticalMsg, "parcel id (77) not found.");
    QCOMPARE(cell->cellColor().rgba(), colour.rgba());
    // isBad and the cached flag do not enter the colour.
    cell->setIsBad(true);
    cell->setIsUsedCached(!isUsed);
    if (payload == 77)
        QTest::ignoreMessage(QtCriticalMsg, "parcel id (77) not found.");
    QCOMPARE(cell->cellColor().rgba(), colour.rgba());
}

void TstCell::writersAnnounceColour()
{
    TestMedium medium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 1);
    Cell *cell = medium.cell(0);
    QSignalSpy colour(cell, &Cell::cellColorChanged);
    QSignalSpy bad(cell, &Cell::isBadChanged);
    QSignalSpy used(cell, &Cell::isUsedChanged);
    QSignalSpy cached(cell, &Cell::isUsedCachedChanged);
    // Each flag is written twice with the same value: the first write changes it, the second must
    // stay silent. Three real changes therefore give three colour announcements.
    cell->setIsBad(true);
    cell->setIsBad(true);
    cell->setIsUsed(false);
    cell->setIsUsed(false);
    cell->setIsUsedCached(false);
    cell->setIsUsedCached(false);
    QCOMPARE(bad.count(), 1);
    QCOMPARE(used.count(), 1);
    QCOMPARE(cached.count(), 1);
    QCOMPARE(colour.count(), 3);
}

// Each id's change starts its own colour announcement, nested in the id's signal.
void TstCell::setPayloadAnnouncesColourWithEachId()
{
    TestMedium medium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 1);
    Cell *cell = medium.cell(0);
    QStringList order;
    connect(cell, &Holder::payloadIdChanged, this, [&] { order << "payloadIdChanged"; });
    connect(cell, &Holder::lastPayloadIdChanged, this, [&] { order << "lastPayloadIdChanged"; });
    connect(cell, &Holder::codeChanged, this, [&] { order << "codeChanged"; });
    connect(cell, &Cell::cellColorChanged, this, [&] { order << "cellColorChanged"; });
    // Both ids start at -2, so 0 changes both. It also needs no parcel store, as 0 is a part
    // without a record.
    cell->setPayload(0);
    // The cell's own connection runs first inside each id signal.
    QCOMPARE(order, QStringList({"cellColorChanged", "payloadIdChanged", "codeChanged", "cellColorChanged",
                                 "lastPayloadIdChanged", "codeChanged"}));
}

void TstCell::ordXYComparesFuzzily_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("changes");
    QTest::newRow("relative 1e-14") << QPointF(12.5, 3) << QPointF(12.5 + 1e-14, 3) << false;
    // Next to zero a relative comparison does not help, so an absolute limit applies: 1e-13 counts
    // as zero, 1e-11 as a move.
    QTest::newRow("1e-13 from zero") << QPointF(0, 0) << QPointF(1e-13, 0) << false;
    QTest::newRow("1e-11 from zero") << QPointF(0, 0) << QPointF(1e-11, 0) << true;
    QTest::newRow("y moves") << QPointF(1, 1) << QPointF(1, 1.001) << true;
}

void TstCell::ordXYComparesFuzzily()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, changes);
    TestMedium medium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 1);
    Cell *cell = medium.cell(0);
    cell->setOrdXY(from);
    // Attached after the starting point is written, so that it counts the second write alone.
    QSignalSpy spy(cell, &Cell::ordXYChanged);
    cell->saveOrdXYWithValueUi(to);
    QCOMPARE(spy.count(), changes ? 1 : 0);
    // The == of QPointF is fuzzy as well, so in the unchanged rows it holds even if the tiny
    // difference was stored; the signal count is the sharper check.
    QCOMPARE(cell->ordXY() == from, !changes);

    QSignalSpy z(cell, &Cell::ordZChanged);
    cell->setOrdZ(-3.0);
    // The sum is a different double from -3.0 but close enough to count as unchanged, so the one
    // signal comes from the step 0 to -3.
    cell->setOrdZ(-3.0 + 1e-15);
    QCOMPARE(z.count(), 1);
}

void TstCell::cacheIsUsed()
{
    TestMedium medium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 1);
    Cell *cell = medium.cell(0);
    // Written before the log is connected, because this change announces a colour too. The cached
    // flag stays true until cacheIsUsed copies the new value.
    cell->setIsUsed(false);
    QStringList order;
    connect(cell, &Cell::isUsedCachedChanged, this, [&] { order << "isUsedCachedChanged"; });
    connect(cell, &Cell::cellColorChanged, this, [&] { order << "cellColorChanged"; });
    cell->cacheIsUsed();
    QVERIFY(!cell->isUsedCached());
    QCOMPARE(order, QStringList({"isUsedCachedChanged", "cellColorChanged"}));
    cell->cacheIsUsed();
    QCOMPARE(order.size(), 2);
}

// A run moves parts on its own thread; the colour announcement reaches the cell's.
void TstCell::colourAnnouncedOnOwnThreadForWorkerWrites()
{
    TestMedium medium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 1);
    Cell *cell = medium.cell(0);
    QList<QThread *> threads;
    // With the test object as context the lambda runs on the test's thread, so one thread alone
    // appends to the list.
    connect(cell, &Cell::cellColorChanged, this, [&] { threads << QThread::currentThread(); });
    std::unique_ptr<QThread> run(QThread::create([cell] { cell->setPayload(-1); }));
    run->start();
    // Joins the worker but delivers no queued signals; those arrive while the next line spins the
    // event loop. Two are due, one for each id that setPayload changes. The join also lets the
    // last check read the id the worker wrote.
    QVERIFY(run->wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 2, 10000);
    QCOMPARE(threads.at(0), QThread::currentThread());
    QCOMPARE(cell->payloadId(), -1);
}

QTEST_GUILESS_MAIN(TstCell)
#include "tst_cell.moc"
