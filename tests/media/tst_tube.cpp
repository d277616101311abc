// The tube feeders: delayed steps after picks and places, capacity tracking, missed
// picks, resets, session start, the number of tubes in use and the JSON form.
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "media/Cell.h"
#include "media/PocketWatch.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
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
    void fewerTubes_data();
    void fewerTubes();
    void resets();
    void setIoCapKeepsCounts();
    void capacityNeverBelowAnOutputsCount();
    void sessionBegin();
    void pendingStepAtAStartAResetAndARestart_data();
    void pendingStepAtAStartAResetAndARestart();
    void mouthHeldWhileItsStepIsPendingStaysHeld();
    void hardResetLeavesNoPartWithoutItsRecord();
    void jsonRoundTripAndBadEntries();
    void tubesOutOfUseOutliveAStore();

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
    // Before any load or reset a tube holds what the feeder's tubes hold.
    QCOMPARE(in.tube0()->cap(), 100);
    QCOMPARE(in.tube7()->cap(), 100);
    QCOMPARE(in.tube0()->count(), 0);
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
    // The part placed and counted keeps its tube in use: its step runs.
    out.setCellNo(2);
    QCOMPARE(out.cellNo(), 8);
    QTest::qWait(5 * settle);
    QCOMPARE(in.cell6()->payloadId(), -2);
    QCOMPARE(out.cell7()->payloadId(), -2);
    QCOMPARE(out.tube7()->count(), 1);
    in.setCellNo(8);
    // The pick was counted with itself; only the mouth's showing of the next part is lost.
    QCOMPARE(in.tube6()->count(), 99);
}

void TstTube::fewerTubes_data()
{
    // A feeder of four tubes in use, capacity 3, told to work `wanted`: what stands in
    // mouth `mouth` (a held mark -1, a part id, or nothing -2) and the count of its tube.
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("mouth");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("cellNo");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("output, held mouth") << true << 2 << 1 << -1 << 0 << 2 << 4
                                        << "TubeOut Cell Number: at least 3 while TubeOut::Cell3 is held; "
                                           "release it or reset TubeOut first";
    QTest::newRow("output, part in a mouth") << true << 3 << 0 << 21 << 1 << 1 << 4
                                             << "TubeOut Cell Number: at least 4 while part 21 is in "
                                                "TubeOut::Cell4";
    QTest::newRow("output, parts counted in a tube")
        << true << 2 << 0 << -2 << 2 << 2 << 4
        << "TubeOut Cell Number: at least 3 while TubeOut::Tube3 holds placed parts (count 2); reset "
           "TubeOut first";
    QTest::newRow("output, fewer down to the tube holding parts")
        << true << 2 << 0 << -2 << 2 << 3 << 3 << "";
    QTest::newRow("output, empty and free tubes") << true << 3 << 0 << -2 << 0 << 1 << 1 << "";
    QTest::newRow("input, held mouth") << false << 3 << 1 << -1 << 3 << 3 << 4
                                       << "TubeIn Cell Number: at least 4 while TubeIn::Cell4 is held; "
                                          "release it or reset TubeIn first";
    QTest::newRow("input, picked part with its record")
        << false << 1 << 0 << 8 << 3 << 1 << 4
        << "TubeIn Cell Number: at least 2 while part 8 is in "
           "TubeIn::Cell2";
    // The parts left in an input tube are no records: the tube keeps its count out of use.
    QTest::newRow("input, parts left in its tubes") << false << 3 << 0 << 0 << 3 << 1 << 1 << "";
    QTest::newRow("none in use") << true << 3 << 0 << -2 << 0 << 0 << 4
                                 << "TubeOut Cell Number: a whole number from 1 to 8";
    QTest::newRow("more than there are")
        << false << 3 << 0 << 0 << 3 << 9 << 4 << "TubeIn Cell Number: a whole number from 1 to 8";
}

// A tube leaves use only with nothing at its mouth or in it that the records keep: no
// held mark, no recorded part, and at the output no counted part. Otherwise the number
// stays, the operator is told why by the highest mouth that keeps its tube, and a raise
// afterwards finds every tube as it was.
void TstTube::fewerTubes()
{
    QFETCH(bool, output);
    QFETCH(int, mouth);
    QFETCH(int, held);
    QFETCH(int, part);
    QFETCH(int, count);
    QFETCH(int, wanted);
    QFETCH(int, cellNo);
    QFETCH(QString, refusal);
    TubeIn in;
    TubeOut out;
    TubeFeeder &feeder = output ? static_cast<TubeFeeder &>(out) : in;
    feeder.setCellNo(4);
    feeder.setIoCap(3);
    feeder.ioReset();
    // A held mouth is unavailable and named in the records' list.
    QSet<const Cell *> heldMouths;
    if (held)
        heldMouths << feeder.cell(mouth);
    PocketWatch::install([&heldMouths](const Cell *cell) { return heldMouths.contains(cell); }, [] {});
    feeder.cell(mouth)->setPayload(part);
    feeder.tube(mouth)->setCount(count);
    // A lower tube holding parts, not in the way.
    feeder.tube(0)->setCount(1);
    XRay xray;
    objectRegistry.xray = &xray;
    const auto restore = qScopeGuard([] {
        objectRegistry.xray = nullptr;
        PocketWatch::install({}, {});
    });
    QSignalSpy changed(&feeder, &TubeFeeder::cellNoChanged);

    QCOMPARE(feeder.cellNoRefusal(wanted), refusal);
    feeder.setCellNo(wanted);
    QCOMPARE(feeder.cellNo(), cellNo);
    QCOMPARE(changed.count(), refusal.isEmpty() ? 1 : 0);
    QCOMPARE(xray.rowCount(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(xray.ex().brief(), refusal);
    feeder.setCellNo(4);
    QCOMPARE(feeder.cellNo(), 4);
    QCOMPARE(feeder.cell(mouth)->payloadId(), part);
    QCOMPARE(feeder.tube(mouth)->count(), count);
    QCOMPARE(feeder.tube(0)->count(), 1);
    for (Tube *tube : feeder.tubes())
        QCOMPARE(tube->cap(), 3);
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

    // Factory positions for every mouth; cellNo, capacity and the use of it stay.
    out.cell6()->setOrdXY(QPointF(1, 2));
    out.tube1()->setCount(30);
    out.setUseCap(false);
    out.hardReset();
    QCOMPARE(out.cell6()->ordXY(), QPointF(424, 300));
    QCOMPARE(out.tube1()->count(), 0);
    QCOMPARE(out.cellNo(), 3);
    QCOMPARE(out.ioCap(), 100);
    QVERIFY(!out.useCap());
    in.tube0()->setCount(1);
    in.hardReset();
    QCOMPARE(in.tube0()->count(), 4);
    QCOMPARE(in.ioCap(), 4);
    QCOMPARE(in.cellNo(), 3);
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
    // A tube out of use at the input keeps no more than the capacity; one in use keeps its
    // count (the media's gate refuses such a capacity first).
    in.setCellNo(1);
    in.setIoCap(20);
    QCOMPARE(in.tube0()->count(), 40);
    QCOMPARE(in.tube1()->count(), 20);
    QCOMPARE(in.tube7()->count(), 20);
}

// A tube output's capacity is not set below a tube's count, in use or not, from the
// window or a label's file; a snapshot's count above its capacity is kept, never dropped.
void TstTube::capacityNeverBelowAnOutputsCount()
{
    TubeOut out;
    out.setIoCap(100);
    out.ioReset();
    const QList<int> counts{4, 4, 4, 4, 2, 2, 2, 5};
    for (int i = 0; i < counts.size(); ++i)
        out.tube(i)->setCount(counts.at(i));
    out.setCellNo(7);
    QCOMPARE(out.cellNo(), 8); // the eighth tube counts parts
    const QString least = out.ioName() + QStringLiteral(" Capacity: at least 5 while ") +
                          out.tube7()->tubeLongName() + QStringLiteral(" holds 5 placed parts; reset ") +
                          out.ioName() + QStringLiteral(" first");
    QCOMPARE(out.ioCapRefusal(4), least);
    QCOMPARE(out.ioCapRefusal(5), QString());
    out.setIoCap(2);
    QCOMPARE(out.ioCap(), 100);
    out.ioLoad(QJsonObject{{"ioCap", 3}});
    QCOMPARE(out.ioCap(), 100);
    for (int i = 0; i < counts.size(); ++i) {
        QCOMPARE(out.tube(i)->count(), counts.at(i));
        QCOMPARE(out.tube(i)->cap(), 100);
    }
    out.setIoCap(5);
    QCOMPARE(out.ioCap(), 5);

    // An input's count is the parts left to pick: its capacity is the operator's.
    TubeIn in;
    in.ioReset();
    QCOMPARE(in.ioCapRefusal(3), QString());

    // Stored before such a capacity was refused: the count and the operator's capacity
    // both kept, and the tube takes no more parts: its mouth shows it full.
    QJsonObject stored;
    out.ioSnapshotStore(stored);
    QJsonArray tubes = stored.value("tubes").toArray();
    tubes[0] = QJsonObject{{"count", 4}, {"cap", 2}};
    stored.insert("tubes", tubes);
    stored.insert("ioCap", 2);
    TubeOut loaded;
    loaded.ioSnapshotLoad(stored);
    QCOMPARE(loaded.tube0()->count(), 4);
    QCOMPARE(loaded.tube0()->cap(), 2);
    QCOMPARE(loaded.tube7()->count(), 5);
    QCOMPARE(loaded.tube7()->cap(), 5);
    loaded.sessionBegin();
    QCOMPARE(loaded.cell0()->payloadId(), int(Holder::Unavailable));
    QVERIFY(!loaded.takesAt(loaded.cell0()));
    QVERIFY(loaded.takesAt(loaded.cell1()));
    // Tubes 1 to 6 take 1, 1, 1, 3, 3, 3 more; the over-counted one and the full one none.
    QCOMPARE(loaded.placeRoom(), 12);
}

// With no step pending (a restart, or every part long slid): a run's start judges every
// mouth by its tube's count at once.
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

void TstTube::pendingStepAtAStartAResetAndARestart_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<QString>("then");
    // What the mouth shows right after `then`, while the part may still slide.
    QTest::addColumn<int>("shown");
    // Whether the mouth gives (takes) no part until the slide's time has passed.
    QTest::addColumn<bool>("waits");
    QTest::newRow("input, a run starts") << true << "start" << -2 << true;
    QTest::newRow("input, soft reset") << true << "reset" << 0 << true;
    QTest::newRow("input, hard reset") << true << "hard reset" << 0 << true;
    QTest::newRow("input, a capacity set") << true << "capacity" << -2 << true;
    QTest::newRow("input, restarted, a run starts") << true << "restart" << 0 << false;
    // A part posted at the mouth is the mouth's now: it gives at once, and the step set
    // before the post is not the one that presents the next part.
    QTest::newRow("input, a part posted") << true << "posted" << 0 << false;
    QTest::newRow("output, a run starts") << false << "start" << 31 << true;
    QTest::newRow("output, soft reset") << false << "reset" << -2 << true;
    QTest::newRow("output, hard reset") << false << "hard reset" << -2 << true;
    QTest::newRow("output, a capacity set") << false << "capacity" << 31 << true;
    QTest::newRow("output, restarted, a run starts") << false << "restart" << -2 << false;
    QTest::newRow("output, posted free") << false << "posted" << -2 << false;
}

// A pick or place leaves one step pending at its mouth, which alone presents the next part
// (frees the mouth) once the part has slid. In the same life a run's start and a count
// judged again leave the mouth to it, and after a reset the mouth gives or takes no part
// until it has run: parts come from a mouth one interval apart, whatever comes between.
// A restart finds no step: the part has slid long since, and the start judges the mouth
// at once. A post makes the mouth what it says at once, and the next pick's (place's) step
// replaces the one set before it.
void TstTube::pendingStepAtAStartAResetAndARestart()
{
    QFETCH(bool, input);
    QFETCH(QString, then);
    QFETCH(int, shown);
    QFETCH(bool, waits);
    constexpr int interval = 300;
    option->setTubeInInterval(interval);
    option->setTubeOutInterval(interval);
    auto in = std::make_unique<TubeIn>();
    auto out = std::make_unique<TubeOut>();
    TubeFeeder *feeder = input ? static_cast<TubeFeeder *>(in.get()) : out.get();
    feeder->setCellNo(2);
    feeder->setIoCap(10);
    feeder->ioReset();
    // What a run asks before it picks from or places into the mouth.
    const auto open = [&] { return input ? in->givesAt(in->cell1()) : out->takesAt(out->cell1()); };
    QElapsedTimer clock;
    clock.start();
    if (input)
        pick(*in, 1);
    else
        place(*out, 1, 31);
    const qint64 moved = clock.elapsed();

    if (then == QLatin1String("restart")) {
        // The process killed while the part slid; the next loads what was stored.
        QJsonObject stored;
        feeder->ioSnapshotStore(stored);
        in = std::make_unique<TubeIn>();
        out = std::make_unique<TubeOut>();
        feeder = input ? static_cast<TubeFeeder *>(in.get()) : out.get();
        feeder->ioSnapshotLoad(stored);
        feeder->sessionBegin();
    } else if (then == QLatin1String("start")) {
        feeder->sessionBegin();
    } else if (then == QLatin1String("reset")) {
        feeder->ioReset();
    } else if (then == QLatin1String("hard reset")) {
        feeder->hardReset();
    } else if (then == QLatin1String("capacity")) {
        feeder->setIoCap(20);
    } else if (then == QLatin1String("posted")) {
        // As POST /property sets a pocket, halfway through the slide: the step set before
        // it would present (free) the mouth half an interval after the next pick (place).
        QTest::qWait(interval / 2);
        feeder->cell1()->setPayloadId(shown);
    }
    QCOMPARE(feeder->cell1()->payloadId(), shown);
    QCOMPARE(open(), !waits);
    QTRY_VERIFY(open());
    if (waits)
        QVERIFY2(clock.elapsed() >= interval, qPrintable(QString::number(clock.elapsed())));
    const int slid = input ? 0 : -2;
    QCOMPARE(feeder->cell1()->payloadId(), slid);
    QCOMPARE(feeder->cell0()->payloadId(), slid);

    // Taken again at once, as the next run does: the next part (the free mouth) comes one
    // whole interval later, and one step sets it: none left from before sets it sooner.
    const qint64 again = clock.elapsed();
    if (input)
        pick(*in, 1);
    else
        place(*out, 1, 32);
    QList<qint64> changes;
    connect(feeder->cell1(), &Holder::payloadIdChanged, feeder, [&] { changes << clock.elapsed(); });
    QTRY_VERIFY(open());
    QTest::qWait(interval + interval / 2);
    QCOMPARE(changes.size(), 1);
    QVERIFY2(changes.first() - again >= interval,
             qPrintable(QStringLiteral("moved at %1 ms, again at %2, shown at %3")
                            .arg(moved)
                            .arg(again)
                            .arg(changes.first())));
    // Each pick counted once, the reset's new count included.
    if (input)
        QCOMPARE(in->tube1()->count(), then.contains(QLatin1String("reset")) ? 9 : 8);
}

// A mouth held while the step of its last pick or place is pending (a reset between, then
// a move cut short there found at a restart of the records' picture, or a post): the step
// finds the mouth no longer its own and leaves the hold as it is.
void TstTube::mouthHeldWhileItsStepIsPendingStaysHeld()
{
    TubeIn in;
    TubeOut out;
    for (TubeFeeder *feeder : {static_cast<TubeFeeder *>(&in), static_cast<TubeFeeder *>(&out)}) {
        feeder->setCellNo(2);
        feeder->setIoCap(4);
        feeder->ioReset();
    }
    QSet<const Cell *> held{in.cell1(), out.cell1()};
    PocketWatch::install([&held](const Cell *cell) { return held.contains(cell); }, [] {});
    const auto restore = qScopeGuard([] { PocketWatch::install({}, {}); });
    pick(in, 1);
    place(out, 1, 40);
    in.ioReset();
    out.ioReset();
    for (TubeFeeder *feeder : {static_cast<TubeFeeder *>(&in), static_cast<TubeFeeder *>(&out)})
        feeder->cell1()->setPayloadId(Holder::Unavailable);
    QTest::qWait(5 * settle);
    for (TubeFeeder *feeder : {static_cast<TubeFeeder *>(&in), static_cast<TubeFeeder *>(&out)}) {
        QCOMPARE(feeder->cell1()->payloadId(), int(Holder::Unavailable));
        QVERIFY(feeder->isHeld(feeder->cell1()));
    }
    QVERIFY(!in.givesAt(in.cell1()));
    QVERIFY(!out.takesAt(out.cell1()));
    QVERIFY(in.givesAt(in.cell0()));
    QVERIFY(out.takesAt(out.cell0()));
}

// After a hard reset no mouth names a part: the records of the parts picked there or
// placed there are gone. A held mouth is free again; the tubes' number and capacity stay.
void TstTube::hardResetLeavesNoPartWithoutItsRecord()
{
    TubeIn in;
    in.setCellNo(4);
    in.setIoCap(6);
    in.ioReset();
    in.cell1()->setPayload(17);
    in.cell2()->setPayload(-1);
    in.cell3()->setPayload(-2);
    in.cell6()->setPayload(-1);
    TubeOut out;
    out.setCellNo(3);
    out.setIoCap(5);
    out.ioReset();
    out.tube0()->setCount(4);
    const QList<int> before{21, -1, 0, -2, -2, -2, -2, 9};
    for (int i = 0; i < TubeFeeder::mouthCount; ++i)
        out.cell(i)->setPayload(before.at(i));
    QSet<const Cell *> held{out.cell1()};
    PocketWatch::install([&held](const Cell *cell) { return held.contains(cell); }, [] {});
    const auto restore = qScopeGuard([] { PocketWatch::install({}, {}); });
    QVERIFY(out.isHeld(out.cell1()));

    in.hardReset();
    out.hardReset();
    QCOMPARE(payloads(in), QList<int>(8, 0));
    QCOMPARE(payloads(out), QList<int>(8, -2));
    QVERIFY(!out.isHeld(out.cell1()));
    QCOMPARE(in.cellNo(), 4);
    QCOMPARE(in.ioCap(), 6);
    QCOMPARE(in.tube3()->count(), 6);
    QCOMPARE(out.cellNo(), 3);
    QCOMPARE(out.ioCap(), 5);
    QCOMPARE(out.tube0()->count(), 0);
    QCOMPARE(out.tube0()->cap(), 5);
}

void TstTube::jsonRoundTripAndBadEntries()
{
    TubeOut out;
    out.setCellNo(3);
    out.setIoCap(5);
    out.ioReset();
    out.tube2()->setCount(4);
    QJsonObject json;
    out.ioSnapshotStore(json);
    QCOMPARE(json.value("tubes").toArray().size(), 8);
    TubeOut copy;
    copy.ioSnapshotLoad(json);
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
    // A label's file brings settings, never the parts in the tubes.
    in.ioLoad(three);
    QCOMPARE(in.tube0()->count(), 100);
    QCOMPARE(in.tube0()->cap(), 100);
    in.ioSnapshotLoad(three);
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

// Tubes taken out of use keep their counts through a store and a load (a restart), and
// come back into use with the feeder's capacity, the factory's included.
void TstTube::tubesOutOfUseOutliveAStore()
{
    TubeIn in;
    in.setCellNo(4);
    in.setIoCap(5);
    in.ioReset();
    const QList<int> left{5, 4, 3, 2};
    for (int i = 0; i < left.size(); ++i)
        in.tube(i)->setCount(left.at(i));
    in.setCellNo(2);
    TubeOut out;
    out.setCellNo(4);
    out.ioReset();
    out.tube0()->setCount(2);
    out.tube1()->setCount(1);
    out.setCellNo(2);
    QCOMPARE(out.cellNo(), 2);

    QJsonObject inJson;
    QJsonObject outJson;
    in.ioSnapshotStore(inJson);
    out.ioSnapshotStore(outJson);
    TubeIn inAgain;
    TubeOut outAgain;
    inAgain.ioSnapshotLoad(inJson);
    outAgain.ioSnapshotLoad(outJson);
    QCOMPARE(inAgain.cellNo(), 2);
    QCOMPARE(outAgain.cellNo(), 2);
    inAgain.setCellNo(4);
    outAgain.setCellNo(4);
    const auto fills = [](TubeFeeder &feeder) {
        QStringList list;
        for (const Tube *tube : feeder.tubes())
            list << QStringLiteral("%1/%2").arg(tube->count()).arg(tube->cap());
        return list.join(u' ');
    };
    QCOMPARE(fills(inAgain), QStringLiteral("5/5 4/5 3/5 2/5"));
    QCOMPARE(fills(outAgain), QStringLiteral("2/100 1/100 0/100 0/100"));
    QCOMPARE(outAgain.unoccupied(), 397);

    // A capacity set while tubes are out of use reaches them too.
    outAgain.setCellNo(2);
    outAgain.setIoCap(7);
    outAgain.setCellNo(3);
    QCOMPARE(fills(outAgain), QStringLiteral("2/7 1/7 0/7"));
}

QTEST_GUILESS_MAIN(TstTube)
#include "tst_tube.moc"
