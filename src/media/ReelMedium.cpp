/*
 * Joins a reel's counter, its saved state and its background tape moves. Settings and snapshot
 * share ioStore and loadReels; the snapshot adds the pockets' parts and is the form that restores
 * the count. A move enters through startStepping, which raises the stepping flag, runs the work on
 * a worker under the motor mutex and keeps a failure if asked. Derived classes poll the flag in
 * their ioWait and then call raiseStepError, so the failure surfaces on the waiting thread.
 */
#include "ReelMedium.h"

#include "PocketParts.h"
#include "Reel.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/RunUi.h"
#include "core/XRay.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

ReelMedium::ReelMedium(const QString &tag, const QString &name, int cellNo, QObject *parent)
    : Io(tag, name, parent), m_cellNo(cellNo)
{
    // Created without a parent, so the destructor has to delete it.
    m_reel = new Reel(this, 0, nullptr);
    connect(this, &ReelMedium::cellNoChanged, this, &Io::snapshotChanged);
    connect(this, &ReelMedium::ioCapChanged, this, &Io::snapshotChanged);
}

ReelMedium::~ReelMedium()
{
    delete m_reel;
}

std::optional<Ex> ReelMedium::stepError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_stepError;
}

void ReelMedium::setCellNo(int v)
{
    if (v == m_cellNo)
        return;
    m_cellNo = v;
    emit cellNoChanged();
}

void ReelMedium::setIoCap(int v)
{
    if (v == m_ioCap)
        return;
    // Runs while m_ioCap still holds the old value: an override must work from its argument, not
    // from ioCap().
    applyIoCap(v);
    m_ioCap = v;
    emit ioCapChanged();
}

int ReelMedium::ioStore(QJsonObject &out)
{
    Io::ioStore(out);
    out[QStringLiteral("ioCap")] = m_ioCap;
    out[QStringLiteral("reels")] = QJsonArray{QJsonObject{{QStringLiteral("idx"), m_reel->reelIdx()},
                                                          {QStringLiteral("count"), m_reel->count()},
                                                          {QStringLiteral("cap"), m_reel->cap()}}};
    return 0;
}

int ReelMedium::ioSnapshotStore(QJsonObject &out)
{
    ioStore(out);
    // Comes after ioStore because it merges each payloadId into the entries already in the
    // section.
    PocketParts::store(teachCells(), out);
    return 0;
}

int ReelMedium::ioSnapshotLoad(const QJsonObject &in)
{
    Io::ioLoad(in);
    loadReels(in, true);
    PocketParts::load(teachCells(), in);
    return 0;
}

int ReelMedium::ioLoad(const QJsonObject &in)
{
    Io::ioLoad(in);
    loadReels(in, false);
    return 0;
}

void ReelMedium::setFillCount(int count)
{
    // A count that is already above the capacity is not named again when set unchanged: with a
    // capacity of 100, going from 100 to 103 is reported, 103 set once more is not.
    if (count > m_reel->cap() && count != m_reel->count())
        overCap(m_reel->reelLongTag(), m_reel->reelLongName(), count, m_reel->cap(), countsPlacedParts());
    m_reel->setCount(count);
    announceCounts();
}

void ReelMedium::loadReels(const QJsonObject &in, bool counts)
{
    // Must precede the reel's entry: setIoCap calls applyIoCap, which in ReelIn also sets the
    // count to the capacity. With a saved ioCap of 200 replacing 100 and a saved count of 37, the
    // reel shows 200 for a moment and ends at 37.
    if (in.contains(QStringLiteral("ioCap")))
        if (const std::optional<int> cap =
                sectionWhole(in.value(QStringLiteral("ioCap")), 0, maxCap, QStringLiteral("ioCap")))
            setIoCap(*cap);
    const QJsonValue reels = in.value(QStringLiteral("reels"));
    if (!counts || !reels.isArray() || m_reel->reelIdx() >= reels.toArray().size())
        return;
    const QJsonObject entry = reels.toArray().at(m_reel->reelIdx()).toObject();
    const QString name = m_reel->reelLongTag();
    // The count is a number of parts the reel can hold: one that does not fit its
    // capacity keeps both.
    const std::optional<int> cap =
        sectionWhole(entry.value(QStringLiteral("cap")), 0, maxCap, name + QStringLiteral(" cap"));
    const std::optional<int> count =
        cap ? sectionWhole(entry.value(QStringLiteral("count")), 0, maxCap, name + QStringLiteral(" count"))
            : std::nullopt;
    if (!count)
        return;
    // Parts counted above the capacity are kept and named, never dropped; nor is the
    // capacity the operator set raised to them: an output so counted asks for its
    // exchange rather than taking more.
    if (*count > *cap)
        overCap(name, m_reel->reelLongName(), *count, *cap, countsPlacedParts());
    m_reel->setCount(*count);
    m_reel->setCap(*cap);
}

void ReelMedium::startStepping(int worker, std::function<void()> work, bool keepError)
{
    // Raised before the task is handed over, so a caller that waits right after this call already
    // finds the medium stepping.
    m_isStepping.store(true);
    ++m_tasks;
    runUi(worker, [this, work = std::move(work), keepError] {
        // Only the last task in flight ends the stepping, and only after its failure
        // is stored, so a waiter that sees the flag drop also sees the failure.
        struct Done {
            ReelMedium *medium;
            ~Done()
            {
                if (--medium->m_tasks == 0)
                    medium->m_isStepping.store(false);
            }
        } done{this};
        // Declared after done and therefore unlocked first: the motor is free again by the time
        // the flag can drop.
        std::lock_guard<std::mutex> motor(m_motorMutex);
        if (!keepError) {
            work();
            return;
        }
        std::optional<Ex> failure;
        EX_CATCH_INTO(failure, work());
        // A later success leaves an earlier failure in place; a later failure replaces it.
        if (failure) {
            QMutexLocker lock(&m_errorMutex);
            m_stepError = failure;
        }
    });
}

void ReelMedium::raiseStepError()
{
    std::optional<Ex> pending;
    {
        QMutexLocker lock(&m_errorMutex);
        // Swapping under the lock empties the store, so the failure is thrown once, and outside
        // the lock.
        pending.swap(m_stepError);
    }
    if (pending)
        throw *pending;
}

void ReelMedium::clearStepError()
{
    // ReelOut::sessionBegin calls this before its first step, so a failure left from earlier does
    // not stop the new session's first place phase.
    QMutexLocker lock(&m_errorMutex);
    m_stepError.reset();
}

bool ReelMedium::isHalting() const
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isHalting();
}

void ReelMedium::announceCounts()
{
    // Both signals go out because inputs report the count as their remnant and outputs report the
    // room left.
    emit remnantChanged();
    emit unoccupiedChanged();
}
