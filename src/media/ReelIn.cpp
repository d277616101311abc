#include "ReelIn.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "Reel.h"
#include "StepScript.h"
#include "core/Config.h"
#include "core/HaltSleep.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/RunUi.h"
#include "driver/Adlink.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// A part shown at the pick position, without a record yet.
constexpr int presented = 0;

} // namespace

ReelIn::ReelIn(int idx, QPoint doStep, QObject *parent)
    : ReelMedium(idx == 0 ? QStringLiteral("ReelIn1") : QStringLiteral("ReelIn2"),
                 idx == 0 ? tr("ReelIn1") : tr("ReelIn2"), 1, parent),
      m_doStep(doStep)
{
    setIoIdentity(idx == 0 ? IOIDREELIN1 : IOIDREELIN2, IOREELIN);
    m_cell0 = new Cell(this, 0, QStringLiteral("Cell%1").arg(0), tr("Cell%1").arg(1), nullptr);
    setDefaultPosition();
}

ReelIn::~ReelIn()
{
    delete m_cell0;
}

void ReelIn::setDefaultPosition()
{
    m_cell0->setOrdXY(QPointF(400.0, 304.0));
    m_cell0->setOrdZ(2.0);
}

int ReelIn::remnant()
{
    return reel()->count();
}

int ReelIn::consumed()
{
    return reel()->cap() - reel()->count();
}

bool ReelIn::hasPart() const
{
    return !useCap() || reel()->count() > 0;
}

int ReelIn::partsToPick()
{
    if (isHeld(m_cell0) || !hasPart())
        return 0;
    return useCap() ? reel()->count() : std::max(1, reel()->count());
}

bool ReelIn::givesAt(const Cell *cell)
{
    return cell->isLoaded() && hasPart();
}

void ReelIn::_step()
{
    ENTRY_TRACE();
    QElapsedTimer clock;
    clock.start();
    Adlink *adlink = objectRegistry.adlink;
    const Config *config = objectRegistry.config;
    if (!adlink || !config)
        EX_THROW(Exx::EX_GENERIC, tr("No motion card to step %1 with.").arg(ioName()));
    runSteps(*adlink, config->reelinSteps(), {m_doStep}, tr("reelin (%01) stepping").arg(ioName()));
    noteAdvance();
    const Option *option = objectRegistry.option;
    const qint64 least = option ? option->reelinWaitTime() : 1000;
    sleepUnlessHalted(least - clock.elapsed());
}

int ReelIn::step()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_stepMutex);
    startStepping(
        stepWorker, [this] { _stepOut(); }, true);
    return 0;
}

void ReelIn::_stepOut()
{
    ENTRY_TRACE();
    const QList<Cell *> cells = ioCells();
    int free = 0;
    for (const Cell *cell : cells)
        free += cell->isEmpty() ? 1 : 0;
    // A reel that tracks its capacity presents no part its count does not hold: the
    // position stays free once the last one is picked, and the reel asks for its exchange.
    for (int i = 0; i < free && hasPart(); ++i) {
        _step();
        cells.last()->setPayload(presented);
        announceCounts();
    }
}

void ReelIn::stepUi()
{
    QMutexLocker lock(&m_stepMutex);
    // Two scripts on one output would interleave their pulses.
    if (isStepping()) {
        qCWarning(lcX) << ioTag() << "is stepping; operator step refused";
        return;
    }
    startStepping(
        operatorWorker, [this] { _step(); }, false);
}

int ReelIn::ioWait()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_stepMutex);
    while (isStepping()) {
        if (isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(tr("reelin (%01) stepping").arg(ioName())));
        qCInfo(lcX).noquote() << QStringLiteral("ReelIn %1 sleep for 100 ms").arg(ioTag());
        QThread::msleep(100);
    }
    return 0;
}

void ReelIn::beginInPick()
{
    ioWait();
    raiseStepError();
}

void ReelIn::beginCellPick(int, int)
{
    ioWait();
}

void ReelIn::afterCellPick(int, int)
{
    if (useCap()) {
        // Never below 0: a part picked that the count did not hold was no part of the reel.
        if (reel()->count() > 0)
            reel()->setCount(reel()->count() - 1);
        else
            qCWarning(lcX) << ioTag() << "picked with a count of" << reel()->count() << ": the count stays";
    }
    step();
    qCInfo(lcX) << Q_FUNC_INFO;
}

void ReelIn::afterCellPlace(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << ioTag() << ni << idx;
}

void ReelIn::sessionBegin()
{
    // The part at the pick position is taken as presented when the reel counts one; a
    // position shown presented on a reel counted empty (an older snapshot) is free.
    for (Cell *cell : ioCells()) {
        if (cell->isEmpty() && hasPart())
            cell->setPayload(presented);
        else if (cell->payloadId() == presented && !hasPart())
            cell->setPayload(Holder::Free);
    }
    Io::sessionBegin();
}

void ReelIn::applyIoCap(int v)
{
    reel()->setCap(v);
    reel()->setCount(v);
}

void ReelIn::fillReel()
{
    reel()->setCap(ioCap());
    reel()->setCount(ioCap());
}

int ReelIn::ioReset()
{
    for (Cell *cell : teachCells()) {
        cell->setPayload(presented);
        cell->setIsBad(false);
    }
    fillReel();
    announceCounts();
    PocketWatch::changed();
    return 0;
}

int ReelIn::hardReset()
{
    setDefaultPosition();
    setCellNo(1);
    setIoCap(100);
    setIsUsed(true);
    // The pick position as a soft reset leaves it, on a full reel: no id of a part whose
    // record the reset takes away stays there.
    return ioReset();
}
