// The tube feeders: delayed steps after picks and places, capacity tracking, missed
// picks, resets, session start and the JSON form.
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "media/Cell.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int settle = 20;

QList<int> payloads(TubeFeeder &feeder)
{
    QList<int> list;
    for (int i = 0; i < TubeFeeder::mouthCount; ++i)
        list << feeder.cell(i)->payloadId();
    return list;
}

// The run's pick: the mouth's part goes to the nozzle, then the hook.
void pick(TubeIn &in, int idx)
{
    in.ioCells().at(idx)->takePayload();
    in.afterCellPick(0, idx);
}

void place(TubeOut &out, int idx, int parcel)
{
    out.ioCells().at(idx)->setPayload(parcel);
    out.afterCellPlace(0, idx);
}

} // namespace

class TstTube : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void names();
    void threeInputTubesEmptyOneByOne();
    void stepAfterOnePart_data();
    void stepAfterOnePart();
    void outputFullAfterOnePlace();
    void missedPick();
    void stepForMouthTakenOutOfUseIsDropped();
    void resets();
    void setIoCapKeepsCounts();
    void sessionBegin();
    void jsonRoundTripAndBadEntries();

private:
    std::unique_ptr<Option> option;
};

void TstTube::init()
{
    option = std::make_unique<Option>();
    option->setTubeInInterval(settle);
    option->setTubeOutInterval(settle);
    objectRegistry.option = option.get();
}

void TstTube::cleanup()
{
    objectRegistry.option = nullptr;
    option.reset();
}

void TstTube::names()
{
    TubeIn in;
    QCOMPARE(in.ioId(), Io::IOIDTUBEIN);
    QCOMPARE(in.ioType(), Io::IOTUBEIN);
    QCOMPARE(in.tube7()->tubeShortTag(), QStringLiteral("Tube7"));
    QCOMPARE(in.tube7()->tubeLongTag(), QStringLiteral("TubeIn::Tube7"));
    QCOMPARE(in.tube0()->tubeShortName(), QStringLiteral("Tube1"));
    QCOMPARE(in.cell3()->cellLongTag(), QStringLiteral("TubeIn::Cell3"));
    QCOMPARE(in.cell7()->ordXY(), QPointF(428, 300));
    QCOMPARE(in.cell7()->ordZ(), 2.0);
    QCOMPARE(in.tube0()->cap(), 0);
    TubeOut out;
    QCOMPARE(out.ioId(), Io::IOIDTUBEOUT);
    QCOMPARE(out.ioType(), Io::IOTUBEOUT);
    QCOMPARE(out.cellNo(), 8);
    QCOMPARE(out.ioCap(), 100);
}

void TstTube::threeInputTubesEmptyOneByOne()
{
    TubeIn in;
    in.setCellNo(3);
    in.setIoCap(2);
    in.ioReset();
    QCOMPARE(in.ioCells().size(), 3);
    QCOMPARE(in.remnant(), 6);
    QSignalSpy remnant(&in, &Io::remnantChanged);
    pick(in, 1);
    QCOMPARE(in.cell1()->payloadId(), -2);
    QTRY_COMPARE(in.cell1()->payloadId(), 0);
    pick(in, 1);
    QTRY_COMPARE(in.cell1()->payloadId(), -1);
    QCOMPARE(in.tube1()->count(), 0);
    QCOMPARE(in.cell0()->payloadId(), 0);
    QCOMPARE(in.cell2()->payloadId(), 0);
    QCOMPARE(in.remnant(), 4);
    QCOMPARE(in.consumed(), 2);
    QCOMPARE(remnant.count(), 2);
}

void TstTube::stepAfterOnePart_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("cap");
    QTest::addColumn<bool>("useCap");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("mouth");
    QTest::newRow("input, tracked, part left") << true << 2 << true << 1 << 0;
    QTest::newRow("input, tracked, last part") << true << 1 << true << 0 << -1;
    QTest::newRow("input, untracked") << true << 100 << false << 100 << 0;
    QTest::newRow("input, untracked, no capacity") << true << 0 << false << 0 << -1;
    QTest::newRow("output, tracked, room left") << false << 2 << true << 1 << -2;
    QTest::newRow("output, tracked, now full") << false << 1 << true << 1 << -1;
    QTest::newRow("output, untracked") << false << 100 << false << 0 << -2;
    QTest::newRow("output, untracked, no capacity") << false << 0 << false << 0 << -1;
}

void TstTube::stepAfterOnePart()
{
    QFETCH(bool, input);
    QFETCH(int, cap);
    QFETCH(bool, useCap);
    QFETCH(int, count);
    QFETCH(int, mouth);
    TubeIn in;
    TubeOut out;
    TubeFeeder &feeder = input ? static_cast<TubeFeeder &>(in) : out;
    feeder.setIoCap(cap);
    feeder.ioReset();
    feeder.setUseCap(useCap);
    if (input)
        pick(in, 4);
    else
        place(out, 4, 17);
    QTRY_COMPARE(feeder.cell4()->payloadId(), mouth);
    QCOMPARE(feeder.tube4()->count(), count);
    QCOMPARE(feeder.tube3()->count(), input ? cap : 0);
}

void TstTube::outputFullAfterOnePlace()
{
    TubeOut out;
    out.setCellNo(2);
    out.setIoCap(1);
    out.ioReset();
    QCOMPARE(out.unoccupied(), 2);
    place(out, 0, 5);
    QTRY_COMPARE(out.cell0()->payloadId(), -1);
    QCOMPARE(out.unoccupied(), 1);
    QCOMPARE(out.occupied(), 1);
    place(out, 1, 6);
    QTRY_COMPARE(out.cell1()->payloadId(), -1);
    QCOMPARE(out.unoccupied(), 0);
}

void TstTube::missedPick()
{
    TubeIn in;
    in.setIoCap(3);
    in.ioReset();
    in.tube1()->setCount(0);
    in.missedPick(0);
    in.missedPick(1);
    QCOMPARE(in.cell0()->payloadId(), -2);
    QCOMPARE(in.cell1()->payloadId(), -2);
    QTRY_COMPARE(in.cell0()->payloadId(), 0);
    // Well past the settling time the empty tube's mouth is still free.
    QTest::qWait(5 * settle);
    QCOMPARE(in.cell1()->payloadId(), -2);
    QCOMPARE(in.tube0()->count(), 3);
    QCOMPARE(in.tube1()->count(), 0);
}

void TstTube::stepForMouthTakenOutOfUseIsDropped()
{
    TubeIn in;
    in.ioReset();
    TubeOut out;
    out.ioReset();
    pick(in, 6);
    place(out, 7, 9);
    in.setCellNo(2);
    out.setCellNo(2);
    QTest::qWait(5 * settle);
    QCOMPARE(in.cell6()->payloadId(), -2);
    QCOMPARE(out.cell7()->payloadId(), 9);
    in.setCellNo(8);
    // The pick was counted with itself; only the mouth's showing of the next part is lost.
    QCOMPARE(in.tube6()->count(), 99);
}

void TstTube::resets()
{
    TubeIn in;
    in.setCellNo(3);
    in.setIoCap(4);
    for (int i = 0; i < TubeFeeder::mouthCount; ++i) {
        in.cell(i)->setPayload(-2);
        in.cell(i)->setIsBad(true);
    }
    in.ioReset();
    QCOMPARE(payloads(in), QList<int>(8, 0));
    QVERIFY(!in.cell7()->isBad());
    QCOMPARE(in.tube2()->count(), 4);
    QCOMPARE(in.tube3()->count(), 0);

    TubeOut out;
    out.setCellNo(3);
    for (int i = 0; i < TubeFeeder::mouthCount; ++i)
        out.cell(i)->setPayload(7);
    out.ioReset();
    QCOMPARE(payloads(out), (QList<int>{-2, -2, -2, 7, 7, 7, 7, 7}));
    QCOMPARE(out.tube0()->cap(), 100);
    QCOMPARE(out.tube0()->count(), 0);

    // Factory positions for every mouth; payloads, cellNo and capacity stay.
    out.cell6()->setOrdXY(QPointF(1, 2));
    out.tube1()->setCount(30);
    out.setUseCap(false);
    out.hardReset();
    QCOMPARE(out.cell6()->ordXY(), QPointF(424, 300));
    QCOMPARE(out.tube1()->count(), 0);
    QCOMPARE(payloads(out), (QList<int>{-2, -2, -2, 7, 7, 7, 7, 7}));
    QCOMPARE(out.cellNo(), 3);
    QVERIFY(!out.useCap());
    in.tube0()->setCount(1);
    in.cell0()->setPayload(12);
    in.hardReset();
    QCOMPARE(in.tube0()->count(), 4);
    QCOMPARE(in.cell0()->payloadId(), 12);
}

void TstTube::setIoCapKeepsCounts()
{
    TubeIn in;
    in.ioReset();
    in.tube0()->setCount(40);
    QSignalSpy changed(&in, &TubeFeeder::ioCapChanged);
    in.setIoCap(50);
    QCOMPARE(in.tube0()->cap(), 50);
    QCOMPARE(in.tube7()->cap(), 50);
    QCOMPARE(in.tube0()->count(), 40);
    QCOMPARE(in.tube1()->count(), 100);
    in.setIoCap(50);
    QCOMPARE(changed.count(), 1);
}

void TstTube::sessionBegin()
{
    TubeIn in;
    in.setCellNo(3);
    in.ioReset();
    in.tube0()->setCount(0);
    in.cell0()->setPayload(-2);
    in.cell1()->setPayload(-2);
    in.cell2()->setPayload(33);
    in.sessionBegin();
    QCOMPARE(payloads(in).mid(0, 3), (QList<int>{-1, 0, 33}));

    TubeOut out;
    out.setCellNo(3);
    out.setIoCap(2);
    out.ioReset();
    out.tube1()->setCount(2);
    out.cell0()->setPayload(8);
    out.cell1()->setPayload(9);
    out.sessionBegin();
    QCOMPARE(payloads(out).mid(0, 3), (QList<int>{-2, -1, -2}));
}

void TstTube::jsonRoundTripAndBadEntries()
{
    TubeOut out;
    out.setCellNo(3);
    out.setIoCap(5);
    out.ioReset();
    out.tube2()->setCount(4);
    QJsonObject json;
    out.ioStore(json);
    QCOMPARE(json.value("tubes").toArray().size(), 3);
    TubeOut copy;
    copy.ioLoad(json);
    QCOMPARE(copy.cellNo(), 3);
    QCOMPARE(copy.ioCap(), 5);
    QCOMPARE(copy.tube2()->count(), 4);
    QCOMPARE(copy.tube2()->cap(), 5);

    // Eight tubes in use, three stored: the other five keep their values.
    TubeIn in;
    in.ioReset();
    QJsonObject three{
        {"tubes", QJsonArray{QJsonObject{{"count", 1}, {"cap", 2}}, "junk", QJsonObject{{"count", 3}}}},
        {"ioCap", "50"}};
    in.ioLoad(three);
    QCOMPARE(in.ioCap(), 100);
    QCOMPARE(in.tube0()->count(), 1);
    QCOMPARE(in.tube0()->cap(), 2);
    // An entry that is no object, or lacks its capacity, keeps its tube as it is.
    QCOMPARE(in.tube1()->count(), 100);
    QCOMPARE(in.tube1()->cap(), 100);
    QCOMPARE(in.tube2()->count(), 100);
    QCOMPARE(in.tube2()->cap(), 100);
    for (int i = 3; i < TubeFeeder::mouthCount; ++i) {
        QCOMPARE(in.tube(i)->count(), 100);
        QCOMPARE(in.tube(i)->cap(), 100);
    }
}

QTEST_GUILESS_MAIN(TstTube)
#include "tst_tube.moc"
