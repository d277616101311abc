// The media exchanges of a production run: the exhaustion rules of the four role
// configurations, the exchange in the loop, the tray role swap and the end-of-run scan;
// and the one exchange rule of production and conversion alike, at a start and in a pass.
#include "HeadWorld.h"
#include "MediaWorld.h"
#include "SessionsDb.h"
#include "SimCards.h"
#include "XLogCapture.h"
#include "auto/AutoConv.h"
#include "auto/AutoProg.h"
#include "auto/MediumExchange.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "media/Conv.h"
#include "media/ParcelLookup.h"
#include "media/PocketWatch.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "records/ExchangeAsks.h"
#include "records/ScopeRecords.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Parcel records that hold nothing but their programming result.
class RetCodes : public ParcelLookup {
public:
    Parcel *parcel(int) const override { return nullptr; }
    std::optional<int> retCodeOf(int id) const override
    {
        if (!codes.contains(id))
            return std::nullopt;
        return codes.value(id);
    }
    QMap<int, int> codes;
};

// A medium whose counts the test sets.
class Medium : public TestMedium {
public:
    Medium(const QString &tag, IOID id, IOTYPE type) : TestMedium(tag, id, type, 0) {}
    int remnant() override { return rem; }
    int unoccupied() override { return free; }
    // A fresh medium: parts to give and room to take.
    int ioReset() override
    {
        rem = 1;
        free = 1;
        return TestMedium::ioReset();
    }
    QList<Cell *> teachCells() override { return cells; }
    int rem = 1;
    int free = 1;
    QList<Cell *> cells;
};

// One medium's state, as "key=value" words: cells= a letter a cell (F free, U
// unavailable, L a part without record, N a new part, P a passed part, X a failed
// part), rem=, free=, and the flags nocap, off (not used), exch (being exchanged).
// A medium the row does not name has one part without record and counts of 1: no rule
// reports it.
using States = QMap<QString, QString>;

} // namespace

class TstAutoExchange : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void exhaustionRules_data();
    void exhaustionRules();
    void anActionErrorLeavesTheScan();
    void startTakesOnlyAskedExchangesAsMade_data();
    void startTakesOnlyAskedExchangesAsMade();
    void oneExchangeRuleForEveryRun_data();
    void oneExchangeRuleForEveryRun();
    void heldPocketStopsNameABodyThatWorks();
    void usedUpTubeEndsTheRun();
    void pairedTraysSwapRoles();
    void runBeginsOnTheExchangedTray();
    void endOfRunExchangesTraysAndMarksTheRest();
    void endOfRunErrorsAreMuted();
    void everyRoleSetExchangesNoMediumTwice();
    void twoInputReelsTakeTurns();
    void partsLeftNoteSaysNoRoomOnlyWithoutRoom();
    void partsLeftNotePromisesAClearOnlyWhereOneGoesOn_data();
    void partsLeftNotePromisesAClearOnlyWhereOneGoesOn();

private:
    void setState(Medium &medium, const QString &state);
    QList<Medium *> media()
    {
        return {&trayA, &trayM, &trayNG, &tubeIn, &tubeOut, &reelIn1, &reelIn2, &reelOut};
    }
    void registerMedia();
    void setRoles(int in, int out, int aux, int ng);

    std::unique_ptr<HeadWorld> world;
    std::unique_ptr<SessionsDb> sessions;
    RetCodes retCodes;
    Conv conv;
    int nextId = 1;
    Medium trayA{"TrayA", Io::IOIDTRAYA, Io::IOTRAYA};
    Medium trayM{"TrayM", Io::IOIDTRAYM, Io::IOTRAYM};
    Medium trayNG{"TrayNG", Io::IOIDTRAYNG, Io::IOTRAYNG};
    Medium tubeIn{"TubeIn", Io::IOIDTUBEIN, Io::IOTUBEIN};
    Medium tubeOut{"TubeOut", Io::IOIDTUBEOUT, Io::IOTUBEOUT};
    Medium reelIn1{"ReelIn1", Io::IOIDREELIN1, Io::IOREELIN};
    Medium reelIn2{"ReelIn2", Io::IOIDREELIN2, Io::IOREELIN};
    Medium reelOut{"ReelOut", Io::IOIDREELOUT, Io::IOREELOUT};
};

void TstAutoExchange::initTestCase()
{
    world = std::make_unique<HeadWorld>(0.01);
    // The exchanges asked for are kept in the records.
    sessions = std::make_unique<SessionsDb>();
    QCOMPARE(sessions->outcome, Databases::Opened);
    // Runs reach them through the records the program installs.
    ScopeRecords::installForRuns();
    Device::setProjectSizeReader([] { return 4; });
    for (int i = 0; i < 8; ++i)
        deviceList << new Device(i);
    objectRegistry.parcelLookup = &retCodes;
    objectRegistry.conv = &conv;
}

void TstAutoExchange::init()
{
    world->reset();
    world->option->setIsTrayDumb(false);
    world->option->setIsAutoTray(true);
    registerMedia();
    for (Medium *medium : media()) {
        setState(*medium, QString());
        medium->setToBeChanged(false);
    }
    ExchangeAsks::clear();
    MediumExchange::forgetExchanges();
}

void TstAutoExchange::cleanup()
{
    // Background tray exchanges end before the trays they drive go.
    QThreadPool::globalInstance()->waitForDone();
    world->sim.activeObject->setIsHalting(false);
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            socket->takePayload();
}

void TstAutoExchange::cleanupTestCase()
{
    for (Io **slot :
         {&objectRegistry.trayA, &objectRegistry.trayM, &objectRegistry.trayNG, &objectRegistry.tubeIn,
          &objectRegistry.tubeOut, &objectRegistry.reelIn1, &objectRegistry.reelIn2, &objectRegistry.reelOut})
        *slot = nullptr;
    objectRegistry.parcelLookup = nullptr;
    objectRegistry.conv = nullptr;
    qDeleteAll(deviceList);
    deviceList.clear();
    sessions.reset();
    world.reset();
}

void TstAutoExchange::registerMedia()
{
    objectRegistry.trayA = &trayA;
    objectRegistry.trayM = &trayM;
    objectRegistry.trayNG = &trayNG;
    objectRegistry.tubeIn = &tubeIn;
    objectRegistry.tubeOut = &tubeOut;
    objectRegistry.reelIn1 = &reelIn1;
    objectRegistry.reelIn2 = &reelIn2;
    objectRegistry.reelOut = &reelOut;
}

void TstAutoExchange::setRoles(int in, int out, int aux, int ng)
{
    world->option->setIoInput(in);
    world->option->setIoOutput(out);
    world->option->setIoAux(aux);
    world->option->setIoNg(ng);
}

void TstAutoExchange::setState(Medium &medium, const QString &state)
{
    qDeleteAll(medium.cells);
    medium.cells.clear();
    medium.rem = 1;
    medium.free = 1;
    medium.resets = 0;
    medium.setUseCap(true);
    medium.setIsUsed(true);
    medium.setIsExchanging(false);
    medium.setProperty("isCurrent", false);
    QString cells = QStringLiteral("L");
    for (const QString &word : state.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = word.section(QLatin1Char('='), 0, 0);
        const QString value = word.section(QLatin1Char('='), 1);
        if (key == QLatin1String("cells"))
            cells = value;
        else if (key == QLatin1String("rem"))
            medium.rem = value.toInt();
        else if (key == QLatin1String("free"))
            medium.free = value.toInt();
        else if (key == QLatin1String("nocap"))
            medium.setUseCap(false);
        else if (key == QLatin1String("off"))
            medium.setIsUsed(false);
        else if (key == QLatin1String("exch"))
            medium.setIsExchanging(true);
        else if (key == QLatin1String("current"))
            medium.setProperty("isCurrent", true);
        else
            QFAIL(qPrintable(QStringLiteral("unknown state word ") + word));
    }
    const QMap<QChar, int> codes{{'N', -1}, {'P', 0}, {'X', 2}};
    for (int i = 0; i < cells.size(); ++i) {
        auto *cell = new Cell(&medium, i, QStringLiteral("Cell%1").arg(i), QStringLiteral("Pocket %1").arg(i),
                              &medium);
        const QChar c = cells.at(i);
        if (c == 'F')
            cell->setPayloadId(Holder::Free);
        else if (c == 'U')
            cell->setPayloadId(Holder::Unavailable);
        else if (c == 'L')
            cell->setPayloadId(0);
        else {
            retCodes.codes.insert(nextId, codes.value(c));
            cell->setPayloadId(nextId++);
        }
        medium.cells << cell;
    }
}

void TstAutoExchange::exhaustionRules_data()
{
    QTest::addColumn<QList<int>>("roles"); // input, output, aux, reject
    QTest::addColumn<bool>("partInSocket");
    QTest::addColumn<bool>("partOnNozzle"); // a passed part, on its way back
    QTest::addColumn<States>("states");
    QTest::addColumn<QStringList>("reported");

    const QList<int> paired{8, 8, 0, 7};
    QTest::newRow("paired: used-up working tray, full pair member, full reject")
        << paired << false << false
        << States{{"TrayM", "cells=FF current"}, {"TrayA", "cells=PU"}, {"TrayNG", "free=0"}}
        << QStringList{"TrayM", "TrayA", "TrayNG"};
    QTest::newRow("paired: the input waits while a socket holds a part")
        << paired << true << false
        << States{{"TrayM", "cells=FF current"}, {"TrayA", "cells=PU"}, {"TrayNG", "free=0"}}
        << QStringList{"TrayA", "TrayNG"};
    QTest::newRow("paired: the input waits while a nozzle carries a passed part")
        << paired << false << true
        << States{{"TrayM", "cells=FF current"}, {"TrayA", "cells=PU"}, {"TrayNG", "free=0"}}
        << QStringList{"TrayA", "TrayNG"};
    QTest::newRow("paired: the standby tray is not the input")
        << paired << false << false << States{{"TrayM", "cells=LF current"}, {"TrayA", "cells=FF"}}
        << QStringList{};
    QTest::newRow("paired: a new part is not a full place")
        << paired << false << false << States{{"TrayM", "cells=PN current"}} << QStringList{};

    const QList<int> separate{3, 4, 0, 7};
    QTest::newRow("separate: counted out input and output")
        << separate << true << false << States{{"TubeIn", "rem=0"}, {"TubeOut", "free=-1"}}
        << QStringList{"TubeIn", "TubeOut"};
    QTest::newRow("separate: no capacity tracking, never reported")
        << separate << false << false << States{{"TubeIn", "rem=0 nocap"}, {"TubeOut", "free=0 nocap"}}
        << QStringList{};
    // The two input reels are one input: one used up waits for the other.
    QTest::newRow("separate: one input reel of two used up")
        << QList<int>{5, 4, 0, 7} << false << false << States{{"ReelIn1", "rem=0"}} << QStringList{};
    QTest::newRow("separate: both input reels used up")
        << QList<int>{5, 4, 0, 7} << false << false << States{{"ReelIn1", "rem=0"}, {"ReelIn2", "rem=0"}}
        << QStringList{"ReelIn1", "ReelIn2"};
    QTest::newRow("separate: an input reel of two used up, the other switched off")
        << QList<int>{5, 4, 0, 7} << false << false << States{{"ReelIn1", "rem=0"}, {"ReelIn2", "off"}}
        << QStringList{"ReelIn1"};
    QTest::newRow("separate: exchanging or unused media are passed over")
        << separate << false << false
        << States{{"TubeIn", "rem=0 exch"}, {"TubeOut", "free=0 off"}, {"TrayNG", "free=0 exch"}}
        << QStringList{};

    const QList<int> shared{2, 2, 0, 0};
    QTest::newRow("shared: nothing left to pick")
        << shared << false << false << States{{"TrayM", "cells=PXUFN"}} << QStringList{"TrayM"};
    QTest::newRow("shared: nothing left to pick, part in a socket")
        << shared << true << false << States{{"TrayM", "cells=PXUFN"}} << QStringList{};
    // Exchanged, the tray would have no room left for it: it would go to the reject tray.
    QTest::newRow("shared: nothing left to pick, a passed part on a nozzle")
        << shared << false << true << States{{"TrayM", "cells=PXUFN"}} << QStringList{};
    QTest::newRow("shared: one part left to pick")
        << shared << false << false << States{{"TrayM", "cells=PFL rem=0 free=0"}} << QStringList{};
    QTest::newRow("shared: empty cell list")
        << shared << false << false << States{{"TrayM", "cells="}} << QStringList{"TrayM"};

    const QList<int> withAux{2, 2, 1, 7};
    QTest::newRow("shared with aux: all free input, used-up aux")
        << withAux << false << false << States{{"TrayM", "cells=FF"}, {"TrayA", "rem=0"}}
        << QStringList{"TrayM", "TrayA"};
    // Without capacity tracking an aux medium is an endless supply, as an input is.
    QTest::newRow("shared with aux: an aux without capacity tracking")
        << withAux << false << false << States{{"TrayM", "cells=FF"}, {"TrayA", "rem=0 nocap"}}
        << QStringList{"TrayM"};
    QTest::newRow("shared with aux: all free input while a socket holds a part")
        << withAux << true << false << States{{"TrayM", "cells=FF"}} << QStringList{};
    QTest::newRow("shared with aux: all free input while a nozzle carries a passed part")
        << withAux << false << true << States{{"TrayM", "cells=FF"}} << QStringList{};
    QTest::newRow("shared with aux: full output, not gated by the sockets")
        << withAux << true << false << States{{"TrayM", "cells=PUX"}} << QStringList{"TrayM"};
    // All free and all full at once, it is exchanged once.
    QTest::newRow("shared with aux: empty cell list is all free and all full")
        << withAux << false << false << States{{"TrayM", "cells="}} << QStringList{"TrayM"};
    QTest::newRow("shared with aux reels: both used up, in list order")
        << QList<int>{2, 2, 5, 7} << false << false
        << States{{"ReelIn2", "rem=0"}, {"ReelIn1", "rem=-3"}, {"TrayNG", "free=0"}}
        << QStringList{"ReelIn1", "ReelIn2", "TrayNG"};
    QTest::newRow("shared with aux reels: one used up, the other without capacity tracking")
        << QList<int>{2, 2, 5, 7} << false << false
        << States{{"ReelIn2", "rem=0"}, {"ReelIn1", "rem=-3 nocap"}, {"TrayNG", "free=0"}}
        << QStringList{"TrayNG"};
}

void TstAutoExchange::exhaustionRules()
{
    QFETCH(QList<int>, roles);
    QFETCH(bool, partInSocket);
    QFETCH(bool, partOnNozzle);
    QFETCH(States, states);
    QFETCH(QStringList, reported);
    setRoles(roles.at(0), roles.at(1), roles.at(2), roles.at(3));
    for (Medium *medium : media())
        setState(*medium, states.value(medium->ioTag()));
    if (partInSocket) {
        retCodes.codes.insert(nextId, -1);
        deviceList.at(5)->socket0()->setPayload(nextId++);
    }
    // A part without record in a socket is no part for this rule.
    deviceList.at(6)->socket0()->setPayload(0);
    const auto emptyNozzles = qScopeGuard([] {
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->setPayloadId(Holder::Free);
    });
    if (partOnNozzle) {
        retCodes.codes.insert(nextId, 0);
        nozzleList.at(2)->setPayload(nextId++);
    }
    // Nor one on a nozzle: it goes to the reject tray.
    nozzleList.at(3)->setPayload(0);

    AutoProg prog(AutoProg::Production);
    QStringList seen;
    prog._scanExchanges([&seen](Io *io) { seen << io->ioTag(); });
    QCOMPARE(seen, reported);
}

void TstAutoExchange::anActionErrorLeavesTheScan()
{
    setRoles(3, 4, 0, 7);
    setState(tubeIn, "rem=0");
    setState(tubeOut, "free=0");
    AutoProg prog(AutoProg::Production);
    QStringList seen;
    const Ex ex = catchEx([&] {
        prog._scanExchanges([&seen](Io *io) {
            seen << io->ioTag();
            EX_THROW(Exx::EX_GENERIC, QStringLiteral("refused"));
        });
    });
    QCOMPARE(ex.brief(), QStringLiteral("refused"));
    QCOMPARE(seen, QStringList{"TubeIn"});
}

void TstAutoExchange::startTakesOnlyAskedExchangesAsMade_data()
{
    QTest::addColumn<QStringList>("asked"); // kept in the records
    QTest::addColumn<QStringList>("noted"); // to be exchanged, by a run's end in this life
    QTest::addColumn<bool>("heldInReject");
    QTest::addColumn<QList<int>>(
        "resets"); // trayA, trayM, trayNG, tubeIn, tubeOut, reelIn1, reelIn2, reelOut

    // A used-up input that holds no part, and a reject tray full of recorded parts, whose
    // run was killed before it asked: the input loses nothing by a reset.
    QTest::newRow("filled with no ask: left for the run")
        << QStringList{} << QStringList{} << false << QList<int>{0, 0, 0, 1, 0, 0, 0, 0};
    QTest::newRow("asked before a kill: taken as exchanged")
        << QStringList{"TubeIn", "TrayNG"} << QStringList{} << false << QList<int>{0, 0, 1, 1, 0, 0, 0, 0};
    QTest::newRow("noted at the run's end")
        << QStringList{} << QStringList{"TrayNG"} << false << QList<int>{0, 0, 1, 1, 0, 0, 0, 0};
    QTest::newRow("an ask of a medium not used up resets nothing")
        << QStringList{"TubeOut", "ReelIn1"} << QStringList{} << false << QList<int>{0, 0, 0, 1, 0, 0, 0, 0};
    QTest::newRow("a held pocket keeps a full medium as it is")
        << QStringList{"TubeIn", "TrayNG"} << QStringList{} << true << QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
}

void TstAutoExchange::startTakesOnlyAskedExchangesAsMade()
{
    QFETCH(QStringList, asked);
    QFETCH(QStringList, noted);
    QFETCH(bool, heldInReject);
    QFETCH(QList<int>, resets);
    setRoles(3, 4, 0, 7);
    setState(tubeIn, "rem=0 cells=F");
    setState(trayNG, "cells=PU free=0");
    for (const QString &tag : asked)
        ExchangeAsks::add(tag);
    for (Medium *medium : media())
        medium->setToBeChanged(noted.contains(medium->ioTag()));
    const Cell *held = trayNG.cells.at(1);
    PocketWatch::install([held, heldInReject](const Cell *cell) { return heldInReject && cell == held; },
                         [] {});
    AutoProg prog(AutoProg::Production);

    Ex ex;
    if (heldInReject)
        ex = catchEx([&prog] { prog._finishExchange(); });
    else
        prog._finishExchange();
    PocketWatch::install({}, {});
    QList<int> seen;
    for (Medium *medium : media())
        seen << medium->resets;
    QCOMPARE(seen, resets);
    if (heldInReject) {
        // Stopped before anything: the asks stay for the start after the release.
        QCOMPARE(ex.error(), Exx::EX_AUTO_NO_OUTPUT_ACC);
        QVERIFY2(ex.brief().contains(QStringLiteral("while pocket TrayNG name::Pocket 1 is held")),
                 qPrintable(ex.brief()));
        QCOMPARE(ExchangeAsks::read(), asked);
        return;
    }
    // Every ask is answered by this start, so none counts for a medium that fills later.
    QCOMPARE(ExchangeAsks::read(), QStringList{});
    for (Medium *medium : media())
        QVERIFY(!medium->toBeChanged());
}

void TstAutoExchange::oneExchangeRuleForEveryRun_data()
{
    QTest::addColumn<QString>("run");    // production or conversion
    QTest::addColumn<QString>("moment"); // its start, or a pass of its loop
    QTest::addColumn<States>("states");
    QTest::addColumn<bool>("heldInOutput"); // the output's second pocket held
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("ended"); // how the run ended, empty when it went on
    QTest::addColumn<QStringList>("reset");
    QTest::addColumn<QStringList>("askedAfter");

    const States usedUpTube{{"TubeIn", "rem=0 cells=F"}};
    const States fullOutput{{"TubeOut", "cells=PU free=0"}};
    // Parts without a record (a conversion's, cleared) are parts all the same.
    const States rejectOfUnrecorded{{"TrayNG", "cells=LL free=0"}};
    const QString heldStop =
        QStringLiteral("TubeOut name can take or give no more parts and is neither exchanged "
                       "nor reset while pocket TubeOut name::Pocket 1 is held");
    const QString tubeAsked = QStringLiteral("Exchange TubeIn name.");
    const QString done = QStringLiteral("Conversion done.");
    for (const QString run : {QStringLiteral("production"), QStringLiteral("conversion")}) {
        const bool conv = run == QLatin1String("conversion");
        const auto row = [&run](const char *name) {
            return &(QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(run, QLatin1String(name))))
                     << run);
        };
        *row("a pass asks for a used-up tube, kept") << "pass" << usedUpTube << false << QStringList{}
                                                     << tubeAsked << QStringList{} << QStringList{"TubeIn"};
        *row("a pass stops at a held pocket of a full medium")
            << "pass" << fullOutput << true << QStringList{} << heldStop << QStringList{} << QStringList{};
        // The conversion's first pass ends it at once: its quantity is 0.
        *row("a start takes an exchange asked as made")
            << "start" << usedUpTube << false << QStringList{"TubeIn"} << (conv ? done : QString())
            << QStringList{"TubeIn"} << QStringList{};
        *row("a start stops at a held pocket, the asks kept")
            << "start" << fullOutput << true << QStringList{"TubeOut"} << heldStop << QStringList{}
            << QStringList{"TubeOut"};
        // Not reset unasked: its parts are still there. Production's first pass asks for it
        // (not run here); a conversion never looks at the reject medium, which it does not use.
        *row("a start leaves a full medium of parts without a record to the run")
            << "start" << rejectOfUnrecorded << false << QStringList{} << (conv ? done : QString())
            << QStringList{} << QStringList{};
    }
}

// Which media can do no more is each mode's own rule; what is done with them is one rule
// for production and conversion alike: a held pocket is never exchanged or reset over, the
// exchange the operator is asked for is kept with the records, and a start takes as made
// only what was asked for.
void TstAutoExchange::oneExchangeRuleForEveryRun()
{
    QFETCH(QString, run);
    QFETCH(QString, moment);
    QFETCH(States, states);
    QFETCH(bool, heldInOutput);
    QFETCH(QStringList, asked);
    QFETCH(QString, ended);
    QFETCH(QStringList, reset);
    QFETCH(QStringList, askedAfter);
    setRoles(3, 4, 0, 7);
    for (Medium *medium : media())
        setState(*medium, states.value(medium->ioTag()));
    for (const QString &tag : asked)
        ExchangeAsks::add(tag);
    const Cell *held = tubeOut.cells.value(1);
    PocketWatch::install([held, heldInOutput](const Cell *cell) { return heldInOutput && cell == held; },
                         [] {});
    const auto uninstall = qScopeGuard([] { PocketWatch::install({}, {}); });
    conv.setCount(0);
    conv.setQuantity(0);

    Ex ex;
    bool thrown = false;
    try {
        if (run == QLatin1String("production")) {
            AutoProg prog(AutoProg::Production);
            if (moment == QLatin1String("start"))
                prog._finishExchange();
            else
                prog._scanExchanges([&prog](Io *io) { prog.realEx(io); });
        } else {
            AutoConv mode;
            if (moment == QLatin1String("start"))
                mode._start();
            else
                mode._scanExchanges();
        }
    } catch (const Ex &caught) {
        ex = caught;
        thrown = true;
    }
    QVERIFY2(thrown ? ex.brief().startsWith(ended) && !ended.isEmpty() : ended.isEmpty(),
             qPrintable(ex.brief()));
    QStringList wasReset;
    for (Medium *medium : media())
        if (medium->resets > 0)
            wasReset << medium->ioTag();
    QCOMPARE(wasReset, reset);
    QCOMPARE(ExchangeAsks::read(), askedAfter);
    // A held pocket keeps its medium where it is: not being exchanged either.
    if (heldInOutput)
        QVERIFY(!tubeOut.isExchanging());
}

void TstAutoExchange::heldPocketStopsNameABodyThatWorks()
{
    // The route frees one pocket a post: the body the stop names is one tag.
    setState(tubeOut, "cells=UUU");
    const QList<Cell *> held{tubeOut.cells.at(0), tubeOut.cells.at(2)};
    for (const bool onNozzles : {false, true}) {
        const Ex ex = catchEx([&] { AutoProg::_throwHeldOutput(held, onNozzles); });
        const QString text = ex.brief();
        const qsizetype at = text.indexOf(QStringLiteral("{\"pocket\":\""));
        QVERIFY2(at >= 0, qPrintable(text));
        const QString body = text.mid(at, text.indexOf(u'}', at) - at + 1);
        QCOMPARE(body, QStringLiteral("{\"pocket\":\"TubeOut::Cell0\"}"));
        QVERIFY2(text.contains(QStringLiteral("once for each")), qPrintable(text));
    }
    const Ex one = catchEx([&] { AutoProg::_throwHeldOutput({held.at(1)}, false); });
    QVERIFY2(one.brief().contains(QStringLiteral("{\"pocket\":\"TubeOut::Cell2\"}")),
             qPrintable(one.brief()));
}

void TstAutoExchange::usedUpTubeEndsTheRun()
{
    TubeIn tube;
    objectRegistry.tubeIn = &tube;
    tube.setCellNo(2);
    tube.setIoCap(5);
    tube.ioReset();
    setRoles(3, 4, 0, 7);
    AutoProg prog(AutoProg::Production);
    const auto loop = [&prog] { prog._scanExchanges([&prog](Io *io) { prog.realEx(io); }); };

    // Parts left in one tube: nothing to exchange.
    tube.tube(0)->setCount(0);
    loop();
    QVERIFY(!tube.isExchanging());

    tube.tube(1)->setCount(0);
    XLogCapture log;
    const Ex ex = catchEx(loop);
    QCOMPARE(ex.error(), Exx::EX_IO_END);
    QCOMPARE(ex.brief(), QStringLiteral("Exchange TubeIn."));
    QCOMPARE(log.count(QStringLiteral("TubeIn exchange"), QtInfoMsg), 1);
    QVERIFY(tube.isExchanging());
    // Kept before the run ends: a start after a kill takes the tube as exchanged.
    QCOMPARE(ExchangeAsks::read(), QStringList{"TubeIn"});
    // The operator's exchange is awaited: the next pass asks no more.
    loop();
    objectRegistry.tubeIn = &tubeIn;
}

void TstAutoExchange::pairedTraysSwapRoles()
{
    Tray m(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    Tray a(QStringLiteral("TrayA"), QStringLiteral("TrayA"));
    objectRegistry.trayM = &m;
    objectRegistry.trayA = &a;
    for (Tray *tray : {&m, &a})
        tray->ioOpen();
    setRoles(8, 8, 0, 0);
    world->option->setIsTrayDumb(true);
    a.setIsCurrent(true);
    for (Cell *cell : a.ioCells())
        cell->takePayload();
    AutoProg prog(AutoProg::Production);

    // The standby tray changes nothing.
    prog.swapTrayRole(&m);
    QVERIFY(a.isCurrent());
    QVERIFY(!m.isCurrent());

    // The turn goes with the exchange: taken before it begins, so the record its reset
    // writes has the new working tray.
    QStringList atExchange;
    const QMetaObject::Connection begins = connect(
        &a, &Io::isExchangingChanged, &a,
        [&] {
            if (a.isExchanging())
                atExchange << QStringLiteral("M %1 A %2").arg(m.isCurrent()).arg(a.isCurrent());
        },
        Qt::DirectConnection);
    XLogCapture log;
    QSignalSpy exchanging(&a, &Io::isExchangingChanged);
    prog._scanExchanges([&prog](Io *io) { prog.realEx(io); });
    QVERIFY(!exchanging.isEmpty());
    QVERIFY(m.isCurrent());
    QVERIFY(!a.isCurrent());
    QCOMPARE(atExchange, QStringList{QStringLiteral("M 1 A 0")});
    QCOMPARE(log.count(QStringLiteral("setting main tray to TrayM, standby tray to TrayA."), QtInfoMsg), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!a.isExchanging(), 10000);
    disconnect(begins);

    // An exchange not made (the operator's, by hand) leaves the turn where it was.
    world->option->setIsAutoTray(false);
    for (Cell *cell : m.ioCells())
        cell->takePayload();
    const Ex byHand = catchEx([&prog] { prog._scanExchanges([&prog](Io *io) { prog.realEx(io); }); });
    world->option->setIsAutoTray(true);
    QCOMPARE(byHand.brief(), QStringLiteral("Please exchange TrayM manually"));
    QVERIFY(m.isCurrent());
    QVERIFY(!a.isCurrent());
    registerMedia();
}

// A run's end started the tray's exchange, and the next run begins at once: it begins on
// the exchanged tray, reset once, and no reset comes after its begin to refill the pockets
// its first picks emptied.
void TstAutoExchange::runBeginsOnTheExchangedTray()
{
    Tray m(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    objectRegistry.trayM = &m;
    m.ioOpen();
    setRoles(2, 2, 0, 0);
    world->option->setIsTrayDumb(true);
    std::atomic<int> resets{0};
    PocketWatch::install([](const Cell *) { return false; }, [&resets] { ++resets; });
    const auto uninstall = qScopeGuard([] { PocketWatch::install({}, {}); });
    m.exchangeUi();
    QVERIFY(m.isExchanging());
    // The run's thread begins its session; the tray's own thread serves meanwhile.
    std::atomic<bool> begun{false};
    std::thread run([&] {
        m.sessionBegin();
        begun = true;
    });
    while (!begun)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    run.join();
    const int atBegin = resets.load();
    QTest::qWait(1000);
    QCOMPARE(resets.load(), atBegin);
    QCOMPARE(atBegin, 1);
    QVERIFY(!m.isExchanging());
    registerMedia();
}

void TstAutoExchange::endOfRunExchangesTraysAndMarksTheRest()
{
    Tray m(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    objectRegistry.trayM = &m;
    m.ioOpen();
    for (Cell *cell : m.ioCells())
        cell->setPayloadId(Holder::Unavailable);
    setRoles(3, 2, 0, 0);
    setState(tubeIn, "rem=0");
    world->option->setIsTrayDumb(true);
    AutoProg prog(AutoProg::Production);

    XLogCapture log;
    QSignalSpy exchanging(&m, &Io::isExchangingChanged);
    prog._delayExchange();
    QVERIFY(!exchanging.isEmpty());
    QCOMPARE(log.count(QStringLiteral("TrayM exchange"), QtInfoMsg), 1);
    QVERIFY(tubeIn.toBeChanged());
    QVERIFY(!tubeIn.isExchanging());
    QCOMPARE(log.count(QStringLiteral("TubeIn name to be exchanged"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("Mutted"), QtCriticalMsg), 0);
    // The tray's exchange was made; the tube's was asked for.
    QCOMPARE(ExchangeAsks::read(), QStringList{"TubeIn"});
    QTRY_VERIFY_WITH_TIMEOUT(!m.isExchanging(), 10000);
    registerMedia();
}

void TstAutoExchange::endOfRunErrorsAreMuted()
{
    Tray m(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    objectRegistry.trayM = &m;
    m.ioOpen();
    for (Cell *cell : m.ioCells())
        cell->setPayloadId(Holder::Unavailable);
    setRoles(3, 2, 5, 0);
    setState(reelIn1, "rem=0");
    setState(reelIn2, "rem=0");
    world->option->setIsAutoTray(false);
    AutoProg prog(AutoProg::Production);

    XLogCapture log;
    prog._delayExchange();
    QCOMPARE(log.count(QStringLiteral("Mutted ex:"), QtCriticalMsg), 1);
    QVERIFY(!m.isExchanging());
    // The operator was told to exchange the tray by hand: that ask is kept, and the
    // refusal leaves the aux reel after the output its own.
    QVERIFY(reelIn1.toBeChanged());
    QVERIFY(reelIn2.toBeChanged());
    QCOMPARE(ExchangeAsks::read(), (QStringList{"TrayM", "ReelIn1", "ReelIn2"}));
    registerMedia();
}

// Every role set (none and each kind of medium for each of input, output, aux and reject),
// production's pass (a clearing's too) and the conversion's, every medium of a role in one
// state from fresh to used up or full, held, untracked, switched off or being exchanged (or
// the first of a role's media used up, the others fresh), passes with no part moved: each
// ends the run with a reason, or finds nothing (the stall rule ends the run then), and no
// medium is exchanged twice. A tray comes back from its exchange as its reset leaves it
// (an input full of blanks, the others empty); a tube or reel is the operator's to exchange.
void TstAutoExchange::everyRoleSetExchangesNoMediumTwice()
{
    const QStringList states{QStringLiteral("fresh"), QStringLiteral("done"), QStringLiteral("held"),
                             QStringLiteral("nocap"), QStringLiteral("off"),  QStringLiteral("exch"),
                             QStringLiteral("first")};
    const auto fresh = [this](Medium &m) {
        const bool gives = m.isInput() || (!m.isOutput() && m.isAux());
        setState(m,
                 gives ? QStringLiteral("cells=LLL rem=3 free=0") : QStringLiteral("cells=FFF rem=0 free=3"));
    };
    // Used up and full at once: no part to pick, no room, every pocket done.
    const auto exhausted = [this](Medium &m) { setState(m, QStringLiteral("cells=PPP rem=0 free=0")); };
    bool holding = false;
    PocketWatch::install(
        [&holding](const Cell *cell) { return holding && cell->payloadId() == Holder::Unavailable; }, [] {});
    const auto uninstall = qScopeGuard([] { PocketWatch::install({}, {}); });
    int combinations = 0;
    QStringList failed;
    for (int in = 0; in <= Io::IOTRAYX; ++in)
        for (int out = 0; out <= Io::IOTRAYX; ++out)
            for (int aux = 0; aux <= Io::IOTRAYX; ++aux)
                for (int ng = 0; ng <= Io::IOTRAYX; ++ng)
                    for (const QString &state : states)
                        for (const auto run :
                             {MediumExchange::Run::Production, MediumExchange::Run::Conversion}) {
                            ++combinations;
                            setRoles(in, out, aux, ng);
                            QMap<int, int> seenOfKind;
                            for (Medium *m : media()) {
                                m->newIo();
                                m->setToBeChanged(false);
                                fresh(*m);
                                m->setProperty("isCurrent", m == &trayM);
                                if (!m->hasRole())
                                    continue;
                                if (state == QLatin1String("first")) {
                                    if (seenOfKind[m->ioType()]++ == 0)
                                        exhausted(*m);
                                    continue;
                                }
                                if (state == QLatin1String("fresh"))
                                    continue;
                                exhausted(*m);
                                m->setProperty("isCurrent", m == &trayM);
                                if (state == QLatin1String("held"))
                                    m->cells.at(0)->setPayloadId(Holder::Unavailable);
                                else if (state == QLatin1String("nocap"))
                                    m->setUseCap(false);
                                else if (state == QLatin1String("off"))
                                    m->setIsUsed(false);
                                else if (state == QLatin1String("exch"))
                                    m->setIsExchanging(true);
                            }
                            holding = state == QLatin1String("held");
                            MediumExchange::forgetExchanges();
                            QMap<QString, int> exchanges;
                            const auto exchange = [&](Io *io) {
                                if (const QList<Cell *> pockets = io->heldCells(); !pockets.isEmpty())
                                    MediumExchange::throwHeld(io, pockets);
                                ++exchanges[io->ioTag()];
                                auto *m = static_cast<Medium *>(io);
                                switch (io->ioType()) {
                                case Io::IOTRAYA:
                                case Io::IOTRAYM:
                                    fresh(*m);
                                    return;
                                case Io::IOTRAYNG:
                                    EX_THROW(Exx::EX_GENERIC, QStringLiteral("TrayNG is full."));
                                default:
                                    io->ioExchng();
                                }
                            };
                            QString ended;
                            bool quiet = false;
                            for (int passes = 0; passes < 4 && ended.isEmpty() && !quiet; ++passes) {
                                const QMap<QString, int> before = exchanges;
                                try {
                                    MediumExchange::pass(run, exchange);
                                    quiet = exchanges == before;
                                } catch (const Ex &ex) {
                                    ended = ex.brief().isEmpty() ? QStringLiteral("(no reason)") : ex.brief();
                                }
                            }
                            QStringList twice;
                            for (auto it = exchanges.cbegin(); it != exchanges.cend(); ++it)
                                if (it.value() > 1)
                                    twice << it.key();
                            if (twice.isEmpty() && (quiet || !ended.isEmpty()) &&
                                ended != QLatin1String("(no reason)"))
                                continue;
                            failed << QStringLiteral(
                                          "roles %1 %2 %3 %4, media %5, %6: exchanged twice [%7], ended "
                                          "\"%8\", quiet %9")
                                          .arg(in)
                                          .arg(out)
                                          .arg(aux)
                                          .arg(ng)
                                          .arg(state,
                                               run == MediumExchange::Run::Production
                                                   ? QStringLiteral("production")
                                                   : QStringLiteral("conversion"),
                                               twice.join(u' '), ended)
                                          .arg(quiet);
                        }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.mid(0, 20).join(u'\n')));
    QCOMPARE(combinations, 9 * 9 * 9 * 9 * 7 * 2);
}

// ReelIn1 and ReelIn2 as the input: the first used up is told while the other gives, and
// both are asked once neither does, each named; the next start refills both, the one told
// first included, whatever the other's state.
void TstAutoExchange::twoInputReelsTakeTurns()
{
    setRoles(Io::IOREELIN, Io::IOTUBEOUT, 0, Io::IOTRAYNG);
    for (Medium *m : media())
        m->newIo();
    setState(reelIn1, "rem=0");
    using MediumExchange::Run;
    const auto exchange = [](Io *io) { MediumExchange::exchangeOrAsk(io); };
    MediumExchange::pass(Run::Production, exchange);
    QVERIFY(reelIn1.toBeChanged());
    QVERIFY(!reelIn1.isExchanging());
    QCOMPARE(ExchangeAsks::read(), QStringList{"ReelIn1"});
    // Told once, not at every pass.
    XLogCapture log;
    MediumExchange::pass(Run::Production, exchange);
    QCOMPARE(log.count(QStringLiteral("used up, to be exchanged"), QtInfoMsg), 0);

    setState(reelIn2, "rem=0");
    const Ex ex = catchEx([&] { MediumExchange::pass(Run::Production, exchange); });
    QCOMPARE(ex.error(), Exx::EX_IO_END);
    QCOMPARE(ex.brief(), QStringLiteral("Exchange ReelIn1 name. Exchange ReelIn2 name."));
    QCOMPARE(ExchangeAsks::read(), (QStringList{"ReelIn1", "ReelIn2"}));

    // The next start: ReelIn1's session begin refilled it (its flag); ReelIn2, still used up
    // and asked, is taken as exchanged too.
    setState(reelIn1, "rem=3");
    setState(reelIn2, "rem=0");
    reelIn2.setToBeChanged(true);
    MediumExchange::takeAtStart({});
    QCOMPARE(reelIn2.resets, 1);
    QCOMPARE(reelIn1.resets, 0);
    QCOMPARE(ExchangeAsks::read(), QStringList{});
}

// A held pocket of an input ends the run with the error of an output without room: the note
// on the parts it leaves says the output has no room only when it has none.
void TstAutoExchange::partsLeftNoteSaysNoRoomOnlyWithoutRoom()
{
    setRoles(Io::IOTUBEIN, Io::IOTUBEOUT, 0, Io::IOTRAYNG);
    retCodes.codes.insert(nextId, -1);
    deviceList.at(5)->socket0()->setPayload(nextId++);
    XLogCapture log;
    // The note as the day log has it, among the lines of its error.
    const auto said = [&log](const QString &text) {
        const QList<XLogCapture::Record> records = log.records();
        return std::count_if(records.cbegin(), records.cend(),
                             [&text](const XLogCapture::Record &r) { return r.text.contains(text); });
    };
    setState(tubeOut, "free=2");
    AutoProg::notePartsLeft(Exx::EX_AUTO_NO_OUTPUT_ACC);
    QCOMPARE(said(QStringLiteral("the run's end says what frees it.")), 1);
    QCOMPARE(said(QStringLiteral("has no room")), 0);
    setState(tubeOut, "free=0");
    AutoProg::notePartsLeft(Exx::EX_AUTO_NO_OUTPUT_ACC);
    QCOMPARE(said(QStringLiteral("the output has no room for it")), 1);
}

void TstAutoExchange::partsLeftNotePromisesAClearOnlyWhereOneGoesOn_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::addColumn<int>("endedWith");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("note");
    const int stalled = Exx::EX_GENERIC;
    const QString goesOn = "1 part remains in D6: Clear takes it out, Start goes on.";
    const QString endSays = "1 part remains in D6: the run's end says what frees it.";
    const QString noRoom =
        "1 part remains in D6: the output has no room for it; the run's end says what frees it.";
    // A clearing that stopped by itself (its 30 s without a move, a held pocket, a unit's
    // error) would stop again: its end, not another Clear, frees the part.
    QTest::newRow("clearing ended by itself") << true << stalled << "free=2" << endSays;
    QTest::newRow("clearing ended by itself, no room") << true << stalled << "free=0" << noRoom;
    QTest::newRow("clearing stopped at a held pocket")
        << true << int(Exx::EX_AUTO_NO_OUTPUT_ACC) << "free=2" << endSays;
    // Stopped or halted by the operator, a Clear goes on where it was.
    QTest::newRow("clearing stopped") << true << int(Exx::EX_NONERROR) << "free=2" << goesOn;
    QTest::newRow("clearing halted") << true << int(Exx::EX_USER_HALT) << "free=2" << goesOn;
    QTest::newRow("production ended by itself") << false << stalled << "free=2" << goesOn;
    QTest::newRow("production halted") << false << int(Exx::EX_USER_HALT) << "free=2" << goesOn;
}

// The note on the parts a run leaves promises what a Clear does only where a Clear would
// take them out.
void TstAutoExchange::partsLeftNotePromisesAClearOnlyWhereOneGoesOn()
{
    QFETCH(bool, clearing);
    QFETCH(int, endedWith);
    QFETCH(QString, room);
    QFETCH(QString, note);
    setRoles(Io::IOTRAYM, Io::IOTUBEOUT, 0, Io::IOTRAYNG);
    retCodes.codes.insert(nextId, -1);
    deviceList.at(5)->socket0()->setPayload(nextId++);
    setState(tubeOut, room);
    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
    AutoProg::notePartsLeft(Exx::EX_ERROR(endedWith), clearing);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().first().value<Ex>().brief(), note);
}

QTEST_GUILESS_MAIN(TstAutoExchange)
#include "tst_autoexchange.moc"
