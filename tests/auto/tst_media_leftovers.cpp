// What one step leaves in the media for the next, through whole runs on the simulated
// machine: a tube's pending slide when a run ends and the next starts at once (no two
// picks from one input mouth, no two places into one output mouth, closer than the slide
// time), the same after a kill and a restart (the start judges every mouth at once), and
// the parts standing in every kind of output when a hard reset takes their records away
// (no holder names a gone record, the section read is taken back as it is, and the next
// production puts no part where one still slides). The kill's lives are children: this
// executable with "--slide-life <folder> <life>".
#include "ProductionRuns.h"
#include "XLogCapture.h"
#include "core/LifeCycle.h"
#include "media/ReelOut.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>

#include <climits>
#include <csignal>
#include <cstdio>

namespace {

const char *lifeArgument = "--slide-life";

TubeOut &tubeOut()
{
    return *qobject_cast<TubeOut *>(objectRegistry.tubeOut);
}
TubeIn &tubeIn()
{
    return *qobject_cast<TubeIn *>(objectRegistry.tubeIn);
}
ReelOut &reelOut()
{
    return *qobject_cast<ReelOut *>(objectRegistry.reelOut);
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// When each part id came to each tube mouth: a pick's record made at an input mouth, a
// part placed into an output mouth. Written from the run's thread.
class MouthMoves {
public:
    MouthMoves() { m_clock.start(); }
    void watch(TubeFeeder &feeder)
    {
        for (int i = 0; i < TubeFeeder::mouthCount; ++i) {
            Cell *mouth = feeder.cell(i);
            QObject::connect(
                mouth, &Holder::payloadIdChanged, &m_context,
                [this, mouth] {
                    if (mouth->payloadId() <= 0)
                        return;
                    QMutexLocker lock(&m_lock);
                    m_times[mouth->cellLongTag()] << m_clock.elapsed();
                },
                Qt::DirectConnection);
        }
    }
    qint64 now() const { return m_clock.elapsed(); }
    // Two moves at one mouth less than ms apart, named with their times.
    QStringList closerThan(qint64 ms) const
    {
        QMutexLocker lock(&m_lock);
        QStringList found;
        for (auto it = m_times.cbegin(); it != m_times.cend(); ++it)
            for (qsizetype i = 1; i < it.value().size(); ++i)
                if (it.value().at(i) - it.value().at(i - 1) < ms)
                    found << QStringLiteral("%1 at %2 and %3 ms")
                                 .arg(it.key())
                                 .arg(it.value().at(i - 1))
                                 .arg(it.value().at(i));
        return found;
    }
    int count(const QString &medium) const
    {
        QMutexLocker lock(&m_lock);
        int n = 0;
        for (auto it = m_times.cbegin(); it != m_times.cend(); ++it)
            n += it.key().startsWith(medium + QStringLiteral("::")) ? int(it.value().size()) : 0;
        return n;
    }
    // The last move into a mouth of medium, or -1.
    qint64 last(const QString &medium) const
    {
        QMutexLocker lock(&m_lock);
        qint64 latest = -1;
        for (auto it = m_times.cbegin(); it != m_times.cend(); ++it)
            if (it.key().startsWith(medium + QStringLiteral("::")) && !it.value().isEmpty())
                latest = std::max(latest, it.value().last());
        return latest;
    }
    // The first move into a mouth of medium at or after from, or -1.
    qint64 firstSince(const QString &medium, qint64 from) const
    {
        QMutexLocker lock(&m_lock);
        qint64 first = -1;
        for (auto it = m_times.cbegin(); it != m_times.cend(); ++it)
            for (const qint64 t : it.value())
                if (it.key().startsWith(medium + QStringLiteral("::")) && t >= from &&
                    (first < 0 || t < first))
                    first = t;
        return first;
    }

private:
    QObject m_context;
    QElapsedTimer m_clock;
    mutable QMutex m_lock;
    QMap<QString, QList<qint64>> m_times;
};

// The parts each tube feeder's tubes count together, "TubeIn=36 TubeOut=2": a pass may
// take its parts from either mouth.
QString tubeCounts()
{
    QStringList said;
    for (TubeFeeder *feeder : {static_cast<TubeFeeder *>(&tubeIn()), static_cast<TubeFeeder *>(&tubeOut())}) {
        int sum = 0;
        for (const Tube *tube : feeder->tubes())
            sum += tube->count();
        said << feeder->ioTag() + QLatin1Char('=') + QString::number(sum);
    }
    return said.join(u' ');
}

// The holders that name a part the records do not hold, "TubeOut::Cell0 7".
QStringList goneRecords()
{
    const DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    QStringList found;
    const auto check = [&](const Holder *holder, const QString &name) {
        if (holder->isRegistered() && !parcels->parcel(holder->payloadId()))
            found << QStringLiteral("%1 %2").arg(name).arg(holder->payloadId());
    };
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            check(cell, cell->cellLongTag());
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        check(nozzle, nozzle->nozzleTag());
    for (const Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            check(socket, socket->cellLongTag());
    return found;
}

// The machine idle, the media with the roles given and their tubes and reels as the words
// say; both tube intervals slideMs. Nothing is reset: what the last run left stays.
void setUp(ProductionWorld &world, const QString &job, int qty, int input, int output, int slideMs)
{
    for (QDeadlineTimer idle(60000); machineBusyId() && !idle.hasExpired();)
        QTest::qWait(20);
    reelOut().ioWait();
    // A hard reset takes the project's name and the units' address back to the factory's.
    objectRegistry.project->setName(QStringLiteral("E2E project"));
    world.prepare(job, qty, false);
    world.pointAtUnits();
    Option &option = *objectRegistry.option;
    option.setEmptySocketCheck(false);
    option.setStopAtFailInRow(false);
    option.setStopAtFailInRowOnDevice(false);
    // The simulated units never call their first socket ready: one check, not three, so
    // that a run of a few parts takes less than a slide.
    option.setIcSocketCorrection(1);
    option.setTubeInInterval(slideMs);
    option.setTubeOutInterval(slideMs);
    option.setIoInput(input);
    option.setIoOutput(output);
    option.setIoAux(Io::IONONE);
    option.setIoNg(Io::IOTRAYNG);
    world.machine->initializer->newIoUi();
    for (Io *io : ioList()) {
        io->setIsUsed(true);
        io->setUseCap(true);
    }
}

// Two tubes a feeder, of 20 each: the input's full, the output's empty.
void twoTubesEach()
{
    for (TubeFeeder *feeder : {static_cast<TubeFeeder *>(&tubeIn()), static_cast<TubeFeeder *>(&tubeOut())}) {
        feeder->setCellNo(2);
        feeder->setIoCap(20);
        feeder->ioReset();
    }
}

// One life of the kill's campaign: "first" runs a job of 2 from the tube input into the
// tube output, slides of 10 s, and is killed at its end, while both parts still slide;
// "restart" runs the next job of 2 with slides of 10 s and says how soon after its start
// it picked, and what the output's mouths showed then.
int runLife(const QString &folder, const QString &life)
{
    ProductionWorld world(0.1, {}, folder);
    if (life == QLatin1String("first")) {
        setUp(world, QStringLiteral("slide-1"), 2, Io::IOTUBEIN, Io::IOTUBEOUT, 10000);
        twoTubesEach();
        const Ex ended = world.run(objectRegistry.autoProg, runLimitMs);
        say(QStringLiteral("ended %1").arg(ended.brief()));
        say(QStringLiteral("mouths %1 %2")
                .arg(tubeOut().cell0()->payloadId())
                .arg(tubeOut().cell1()->payloadId()));
        say(QStringLiteral("counts %1").arg(tubeCounts()));
        ::raise(SIGKILL);
    }
    say(QStringLiteral("found %1 mouths %2 %3")
            .arg(tubeCounts())
            .arg(tubeOut().cell0()->payloadId())
            .arg(tubeOut().cell1()->payloadId()));
    MouthMoves moves;
    moves.watch(tubeIn());
    setUp(world, QStringLiteral("slide-2"), 2, Io::IOTUBEIN, Io::IOTUBEOUT, 10000);
    // What the output's mouths show when the run makes its first pick: its start has judged
    // them by then.
    QMutex lock;
    QString atFirstPick;
    QObject context;
    for (Cell *mouth : {tubeIn().cell0(), tubeIn().cell1()})
        QObject::connect(
            mouth, &Holder::payloadIdChanged, &context,
            [&, mouth] {
                QMutexLocker locked(&lock);
                if (mouth->payloadId() > 0 && atFirstPick.isEmpty())
                    atFirstPick = QStringLiteral("%1 %2")
                                      .arg(tubeOut().cell0()->payloadId())
                                      .arg(tubeOut().cell1()->payloadId());
            },
            Qt::DirectConnection);
    const qint64 start = moves.now();
    const Ex ended = world.run(objectRegistry.autoProg, runLimitMs);
    QObject::disconnect(&context, nullptr, nullptr, nullptr);
    say(QStringLiteral("ended %1").arg(ended.brief()));
    {
        QMutexLocker locked(&lock);
        say(QStringLiteral("picked %1 output %2")
                .arg(moves.firstSince(QStringLiteral("TubeIn"), start) - start)
                .arg(atFirstPick));
    }
    say(QStringLiteral("counts %1 pass %2")
            .arg(tubeCounts())
            .arg(world.column(QStringLiteral("select coalesce(sum(pass), 0) from job9")).value(0)));
    return 0;
}

// The lines a child life wrote, to its end.
QStringList lifeLines(const QString &folder, const QString &life)
{
    QProcess child;
    startQuietChild(child, {QLatin1String(lifeArgument), folder, life});
    if (!child.waitForStarted(30000))
        return {QStringLiteral("not started")};
    child.waitForFinished(runLimitMs);
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    lines << QStringLiteral("exit %1 %2").arg(child.exitStatus()).arg(child.exitCode());
    lines << QString::fromUtf8(child.readAllStandardError()).right(2000);
    return lines;
}

} // namespace

class TstMediaLeftovers : public QObject, private ProductionRuns {
    Q_OBJECT

private slots:
    void initTestCase() { startWorld(); }
    void cleanupTestCase() { endWorld(); }

    void twoRunsInARowWaitForTheSlides();
    void killedWhileSlidingRestartsAtOnce();
    void hardResetOverPartsInEveryOutput();
};

// A job of 2, then at once a job of 4, from two input tubes into two output tubes: each
// part picked or placed at a mouth one slide after the one before it there, the first run's
// included, and every part counted once.
void TstMediaLeftovers::twoRunsInARowWaitForTheSlides()
{
    // Longer than a run of two parts takes: the second run starts while the first one's
    // last parts still slide.
    constexpr int slide = 10000;
    MouthMoves moves;
    moves.watch(tubeIn());
    moves.watch(tubeOut());
    setUp(*world, QStringLiteral("row-1"), 2, Io::IOTUBEIN, Io::IOTUBEOUT, slide);
    twoTubesEach();
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    setUp(*world, QStringLiteral("row-2"), 4, Io::IOTUBEIN, Io::IOTUBEOUT, slide);
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    QTRY_COMPARE_WITH_TIMEOUT(tubeOut().cell0()->payloadId(), int(Holder::Free), 2 * slide);
    QTRY_COMPARE_WITH_TIMEOUT(tubeOut().cell1()->payloadId(), int(Holder::Free), 2 * slide);

    const QStringList close = moves.closerThan(slide);
    QVERIFY2(close.isEmpty(), qPrintable(close.join(QStringLiteral("; "))));
    QCOMPARE(moves.count(QStringLiteral("TubeIn")), 6);
    QCOMPARE(moves.count(QStringLiteral("TubeOut")), 6);
    QCOMPARE(tubeCounts(), QStringLiteral("TubeIn=34 TubeOut=6"));
    QCOMPARE(jobPass(QStringLiteral("row-1")) + jobPass(QStringLiteral("row-2")), 6);
}

// Killed while the parts it placed still slide: the next life finds no step pending, as the
// parts have slid long since, and its start takes every mouth as its tube says at once, its
// slides of 10 s notwithstanding. Every part counted once.
void TstMediaLeftovers::killedWhileSlidingRestartsAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList first = lifeLines(dir.path(), QStringLiteral("first"));
    const QString firstAll = first.join(u'\n');
    QVERIFY2(lineOf(first, QStringLiteral("ended ")) == QLatin1String("Job done."), qPrintable(firstAll));
    // Both parts in their mouths, sliding, when the kill came.
    const QStringList mouths = lineOf(first, QStringLiteral("mouths ")).split(u' ');
    QVERIFY2(mouths.size() == 2 && mouths.at(0).toInt() > 0 && mouths.at(1).toInt() > 0,
             qPrintable(firstAll));
    QCOMPARE(lineOf(first, QStringLiteral("counts ")), QStringLiteral("TubeIn=38 TubeOut=2"));

    const QStringList next = lifeLines(dir.path(), QStringLiteral("restart"));
    const QString nextAll = next.join(u'\n');
    QVERIFY2(lineOf(next, QStringLiteral("found ")).startsWith(QStringLiteral("TubeIn=38 TubeOut=2")),
             qPrintable(nextAll));
    QVERIFY2(lineOf(next, QStringLiteral("ended ")) == QLatin1String("Job done."), qPrintable(nextAll));
    const QStringList soon = lineOf(next, QStringLiteral("picked ")).split(QStringLiteral(" output "));
    QVERIFY2(soon.size() == 2, qPrintable(nextAll));
    // Well within the slide of 10 s, and both output mouths free by then: nothing waited for
    // a step of the life before.
    QVERIFY2(soon.at(0).toInt() >= 0 && soon.at(0).toInt() < 9000, qPrintable(nextAll));
    QCOMPARE(soon.at(1), QStringLiteral("-2 -2"));
    QCOMPARE(lineOf(next, QStringLiteral("counts ")), QStringLiteral("TubeIn=36 TubeOut=4 pass 4"));
}

// Parts standing in every kind of output (the tube output's still sliding, the reel
// output's beside a held pocket, the tray's) when a hard reset takes their records away:
// no holder names a gone record, the snapshot read right after is taken back as it is, and
// the production after it puts no part into a tube mouth while one slides there.
void TstMediaLeftovers::hardResetOverPartsInEveryOutput()
{
    // Longer than the reset, the read, the post and the next run's way to its first place.
    constexpr int slide = 10000;
    MouthMoves moves;
    moves.watch(tubeOut());
    setUp(*world, QStringLiteral("reset-tray"), 2, Io::IOTRAYM, Io::IOTRAYA, 50);
    static_cast<Tray *>(objectRegistry.trayA)->ioReset();
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    setUp(*world, QStringLiteral("reset-reel"), 2, Io::IOTRAYM, Io::IOREELOUT, 50);
    reelOut().ioReset();
    // A pocket held, as a kill during a move into it leaves it: the tape stands, and the
    // parts placed beside it stay at the station.
    Cell *held = reelOut().ioCells().at(3);
    held->setPayloadId(Holder::Unavailable);
    objectRegistry.dataParcelsModel->setHeldPockets({held->cellLongTag()});
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    setUp(*world, QStringLiteral("reset-tubes"), 2, Io::IOTRAYM, Io::IOTUBEOUT, slide);
    twoTubesEach();
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    QCOMPARE(moves.count(QStringLiteral("TubeOut")), 2);
    int standing = 0;
    for (Io *io : {objectRegistry.trayA, objectRegistry.reelOut, objectRegistry.tubeOut})
        for (const Cell *cell : io->ioCells())
            standing += cell->isRegistered() ? 1 : 0;
    QCOMPARE(standing, 6);

    QCOMPARE(world->machine->post(QStringLiteral("/action/hard_reset"), "{}"), 200);
    const QJsonObject read = world->machine->getJson(QStringLiteral("/property"));
    QVERIFY2(goneRecords().isEmpty(), qPrintable(goneRecords().join(QStringLiteral(", "))));
    QVERIFY(objectRegistry.dataParcelsModel->heldPockets().isEmpty());
    // The read names no part either, and no pocket the reset freed reads unavailable, a
    // tube mouth whose part still slides included: it takes no part until it has slid in.
    QJsonObject media;
    for (Io *io : ioList()) {
        const QJsonObject section = read.value(io->ioTag()).toObject();
        media.insert(io->ioTag(), section);
        QList<int> parts;
        if (qobject_cast<Tray *>(io)) {
            for (const QJsonValue cell : section.value("cells").toArray())
                parts << cell.toInt();
        } else {
            for (const Cell *cell : io->ioCells())
                parts << section.value(cell->cellShortTag()).toObject().value("payloadId").toInt(INT_MAX);
        }
        for (const int part : std::as_const(parts))
            QVERIFY2(part <= 0, qPrintable(io->ioTag() + QStringLiteral(" %1").arg(part)));
        if (io == objectRegistry.reelOut)
            QCOMPARE(parts, QList<int>(4, Holder::Free));
    }

    {
        XLogCapture log;
        QByteArray answer;
        QCOMPARE(world->machine->post(QStringLiteral("/property"), QJsonDocument(media).toJson(), &answer),
                 200);
        // Nothing freed for want of its record.
        QStringList critical;
        for (const XLogCapture::Record &record : log.records())
            if (record.type == QtCriticalMsg)
                critical << record.text;
        QVERIFY2(critical.isEmpty(), qPrintable(critical.join(u'\n')));
    }
    // Taken as it was read.
    for (Io *io : ioList()) {
        const QJsonObject section = media.value(io->ioTag()).toObject();
        if (qobject_cast<Tray *>(io))
            continue;
        for (const Cell *cell : io->ioCells()) {
            const QJsonValue was = section.value(cell->cellShortTag()).toObject().value("payloadId");
            if (was.isUndefined())
                continue;
            QVERIFY2(cell->payloadId() == was.toInt(), qPrintable(QStringLiteral("%1 %2, read %3")
                                                                      .arg(cell->cellLongTag())
                                                                      .arg(cell->payloadId())
                                                                      .arg(was.toInt())));
        }
    }

    // While the parts placed before the reset still slide (a second to spare), their mouths
    // take none, free as they read.
    if (moves.now() - moves.last(QStringLiteral("TubeOut")) < slide - 1000)
        for (const Cell *mouth : tubeOut().ioCells())
            QVERIFY2(!tubeOut().takesAt(mouth), qPrintable(mouth->cellLongTag()));

    // The operator's settings again, the hard reset having taken them back to the factory's.
    setUp(*world, QStringLiteral("after-reset"), 4, Io::IOTRAYM, Io::IOTUBEOUT, slide);
    QCOMPARE(tubeOut().cellNo(), 2);
    QCOMPARE(tubeOut().ioCap(), 20);
    QCOMPARE(world->run(objectRegistry.autoProg, runLimitMs).brief(), QStringLiteral("Job done."));
    const QStringList close = moves.closerThan(slide);
    QVERIFY2(close.isEmpty(), qPrintable(close.join(QStringLiteral("; "))));
    QCOMPARE(moves.count(QStringLiteral("TubeOut")), 6);
    QVERIFY2(goneRecords().isEmpty(), qPrintable(goneRecords().join(QStringLiteral(", "))));
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], lifeArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runLife(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QGuiApplication app(argc, argv);
    TstMediaLeftovers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_leftovers.moc"
