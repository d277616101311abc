#include "ReelOut.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "Reel.h"
#include "StepScript.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "driver/Adlink.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <utility>

ReelOut::ReelOut(QPoint doFill, QPoint doStep, QPoint diReady, QObject *parent)
    : ReelMedium(QStringLiteral("ReelOut"), tr("ReelOut"), pocketCount, parent), m_doFill(doFill),
      m_doStep(doStep), m_diReady(diReady)
{
    setIoIdentity(IOIDREELOUT, IOREELOUT);
    for (int i = 0; i < pocketCount; ++i)
        m_cells << new Cell(this, i, QStringLiteral("Cell%1").arg(i), tr("Cell%1").arg(i + 1), nullptr);
    setDefaultPositions();
}

ReelOut::~ReelOut()
{
    qDeleteAll(m_cells);
}

QList<Cell *> ReelOut::teachCells()
{
    // A count below zero is no count: all pockets, as for one above four.
    const int n = cellNo() < 0 ? pocketCount : qMin(cellNo(), pocketCount);
    return m_cells.mid(0, n);
}

void ReelOut::setDefaultPositions()
{
    const QList<Cell *> pockets = teachCells();
    for (int i = 0; i < pockets.size(); ++i) {
        pockets[i]->setOrdXY(QPointF(400.0, 300.0 + 4.0 * i));
        pockets[i]->setOrdZ(2.0);
    }
}

int ReelOut::unoccupied()
{
    return reel()->cap() - reel()->count();
}

bool ReelOut::hasRoom() const
{
    return !useCap() || reel()->count() < reel()->cap();
}

int ReelOut::placeRoom()
{
    const int left = std::max(0, unoccupied());
    int free = 0;
    for (const Cell *pocket : teachCells())
        free += pocket->isEmpty() ? 1 : 0;
    // The tape steps on after each place phase, so the reel's room is what it takes; while
    // a pocket is held the tape stands, and only the free pockets at the station take.
    if (heldCells().isEmpty())
        return useCap() ? left : std::max(left, free);
    return useCap() ? std::min(left, free) : free;
}

bool ReelOut::takesAt(const Cell *cell)
{
    return cell->isEmpty() && hasRoom();
}

int ReelOut::occupied()
{
    return reel()->count();
}

void ReelOut::_step()
{
    ENTRY_TRACE();
    Adlink *adlink = objectRegistry.adlink;
    const Config *config = objectRegistry.config;
    if (!adlink || !config)
        EX_THROW(Exx::EX_GENERIC, tr("No motion card to step %1 with.").arg(ioName()));
    runSteps(*adlink, config->reeloutSteps(), {m_doFill, m_doStep}, QStringLiteral("reelout stepping"));
    noteAdvance();
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(100);
    if (adlink->getDi(m_diReady))
        return;
    const qint64 limit = config->reelOutStepTimeOut();
    for (;;) {
        const Option *option = objectRegistry.option;
        if (option && option->isReeloutDumb()) {
            qCWarning(lcX).noquote() << "dumb reelout.";
            return;
        }
        if (clock.elapsed() > limit)
            EX_THROW(Exx::EX_GENERIC, tr(" ReelOut step timed out."));
        if (isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(QStringLiteral("reelout stepping")));
        QThread::msleep(100);
        if (adlink->getDi(m_diReady))
            return;
    }
}

void ReelOut::step()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_stepMutex);
    startStepping(
        stepWorker, [this] { _stepOut(); }, true);
}

void ReelOut::_stepOut()
{
    ENTRY_TRACE();
    // The pocket a place cut short may have filled is where the screen names it until
    // the operator has looked into it: the tape would carry it, and any part in it, on.
    // Told once: a run that passes by again and again while nothing changes would fill the
    // day log with the same line.
    const QStringList held = heldTags();
    if (held != std::exchange(m_heldTold, held) && !held.isEmpty())
        qCWarning(lcX).noquote() << ioTag() << "not advanced while" << held.join(QStringLiteral(", "))
                                 << "is held";
    if (!held.isEmpty())
        return;
    // The tape moves on until its last filled pocket has left the station: a pocket
    // released empty between filled ones (a cut-short place checked by the operator)
    // must not keep a part there, which the next place would count as room.
    const QList<Cell *> pockets = ioCells();
    int advances = 0;
    for (int i = 0; i < pockets.size(); ++i)
        if (pockets.at(i)->isLoaded())
            advances = i + 1;
    for (int i = 0; i < advances; ++i) {
        // The model moves first: a failed advance leaves it showing the step done.
        for (int j = 0; j + 1 < pockets.size(); ++j)
            pockets[j]->setPayload(pockets[j + 1]->takePayload());
        pockets.last()->setPayload(Holder::Free);
        announceCounts();
        // Kept as a place is: a kill after the step finds the parts where the tape took them.
        PocketWatch::changed();
        _step();
    }
}

void ReelOut::stepOutUi(int steps)
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_stepMutex);
    if (isStepping()) {
        qCWarning(lcX) << ioTag() << "is stepping; operator advance dropped";
        return;
    }
    if (const QStringList held = heldTags(); !held.isEmpty()) {
        qCWarning(lcX).noquote() << ioTag() << "operator advance dropped while"
                                 << held.join(QStringLiteral(", ")) << "is held";
        return;
    }
    startStepping(
        stepWorker, [this, steps] { stepOut(steps); }, false);
}

int ReelOut::stepOut(int steps)
{
    for (int i = 0; i < steps; ++i)
        _step();
    return 0;
}

int ReelOut::ioWait()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_stepMutex);
    const Config *config = objectRegistry.config;
    const qint64 limit = config ? config->reelOutIoTimeOut() : 10000;
    QElapsedTimer clock;
    clock.start();
    const auto timeOut = [this] {
        abandonStepping();
        EX_THROW(Exx::EX_USER_HALT,
                 tr("User Halting, aborted at (%01)").arg(QStringLiteral("reelout I/O timed out.")));
    };
    if (clock.elapsed() > limit)
        timeOut();
    while (isStepping()) {
        if (isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(QStringLiteral("reelout iowaiting")));
        qCDebug(lcX) << "sleep for 1s";
        QThread::msleep(1000);
        if (clock.elapsed() > limit)
            timeOut();
    }
    return 0;
}

void ReelOut::beginOutPlace()
{
    ioWait();
    raiseStepError();
}

void ReelOut::endOutPlace()
{
    qCDebug(lcX) << Q_FUNC_INFO;
    step();
}

void ReelOut::afterCellPick(int, int)
{
    qCInfo(lcX) << Q_FUNC_INFO;
}

void ReelOut::afterCellPlace(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << ioTag() << ni << idx;
    if (!useCap())
        return;
    // Every place asks takesAt first; a count at its capacity here is a fault of the
    // caller, and the count stays within the capacity the operator set.
    if (!hasRoom()) {
        qCCritical(lcX) << ioTag() << "placed into at its capacity" << reel()->cap() << ": the count stays";
        return;
    }
    reel()->setCount(reel()->count() + 1);
}

void ReelOut::sessionBegin()
{
    Io::sessionBegin();
    clearStepError();
    step();
}

void ReelOut::applyIoCap(int v)
{
    reel()->setCap(v);
}

int ReelOut::ioReset()
{
    for (Cell *pocket : teachCells()) {
        pocket->setPayload(Holder::Free);
        pocket->setIsBad(false);
    }
    reel()->setCap(ioCap());
    reel()->setCount(0);
    announceCounts();
    PocketWatch::changed();
    return 0;
}

int ReelOut::hardReset()
{
    setDefaultPositions();
    setIoCap(100);
    setCellNo(pocketCount);
    // Every pocket as a soft reset leaves it, on an empty reel: none keeps the id of a part
    // whose record the reset takes away, nor the mark of a held one.
    return ioReset();
}
