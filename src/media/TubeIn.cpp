#include "TubeIn.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "Tube.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <algorithm>

namespace {

// A part shown at the mouth, without a record yet.
constexpr int presented = 0;

int settlingTime()
{
    const Option *option = objectRegistry.option;
    return option ? option->tubeInInterval() : 1000;
}

int presentedOrEmpty(const Tube *tube)
{
    return tube->count() <= 0 ? Holder::Unavailable : presented;
}

} // namespace

TubeIn::TubeIn(QObject *parent) : TubeFeeder(QStringLiteral("TubeIn"), tr("TubeIn"), parent)
{
    setIoIdentity(IOIDTUBEIN, IOTUBEIN);
    setDefaultPositions();
}

void TubeIn::afterCellPick(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << ioTag() << ni << idx;
    // Counted with the pick, before its record keeps the holders: a kill while the next
    // part settles finds the tube holding what it holds.
    const QList<Tube *> inUse = tubes();
    if (useCap() && idx >= 0 && idx < inUse.size()) {
        Tube *tube = inUse.at(idx);
        // Never below 0: a part picked that the count did not hold was no part of the tube.
        if (tube->count() > 0)
            tube->setCount(tube->count() - 1);
        else
            qCWarning(lcX) << tube->tubeLongTag() << "picked with a count of" << tube->count()
                           << ": the count stays";
    }
    afterDelay(settlingTime(), idx,
               [](Cell *mouth, Tube *tube) { mouth->setPayload(presentedOrEmpty(tube)); });
}

void TubeIn::afterCellPlace(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << ioTag() << ni << idx;
}

void TubeIn::missedPick(int idx)
{
    const QList<Cell *> mouths = ioCells();
    const QList<Tube *> inUse = tubes();
    if (idx < 0 || idx >= mouths.size() || idx >= inUse.size())
        return;
    mouths.at(idx)->takePayload();
    if (inUse.at(idx)->count() > 0)
        afterDelay(settlingTime(), idx, [](Cell *mouth, Tube *) { mouth->setPayload(presented); });
}

void TubeIn::sessionBegin()
{
    rejudgeMouths();
    Io::sessionBegin();
}

int TubeIn::restingMouth(const Tube *tube) const
{
    return presentedOrEmpty(tube);
}

int TubeIn::partsToPick()
{
    const QList<Tube *> inUse = tubes();
    const QList<Cell *> mouths = teachCells();
    int parts = 0;
    for (qsizetype i = 0; i < mouths.size() && i < inUse.size(); ++i)
        if (!isHeld(mouths.at(i)))
            parts += std::max(0, inUse.at(i)->count());
    return parts;
}

bool TubeIn::givesAt(const Cell *cell)
{
    const Tube *tube = tubeAt(cell);
    return tube && cell->isLoaded() && tube->count() > 0 && !slidePending(int(tube->tubeIdx()));
}

void TubeIn::fillTubes()
{
    for (Tube *tube : tubes()) {
        tube->setCap(ioCap());
        tube->setCount(ioCap());
    }
}

int TubeIn::ioReset()
{
    // Every mouth, also those not in use, so a tube taken into use later shows a part.
    for (int i = 0; i < mouthCount; ++i)
        resetMouth(i, presented);
    fillTubes();
    announceCounts();
    PocketWatch::changed();
    return 0;
}

int TubeIn::hardReset()
{
    setDefaultPositions();
    // The mouths as a soft reset leaves them: the records a part picked there had are gone,
    // and the tubes come back full. The number of tubes and their capacity stay.
    return ioReset();
}
