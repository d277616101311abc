#include "TubeOut.h"

#include "Cell.h"
#include "PocketWatch.h"
#include "Tube.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <algorithm>

namespace {

int freeOrFull(const Tube *tube)
{
    return tube->count() < tube->cap() ? Holder::Free : Holder::Unavailable;
}

} // namespace

TubeOut::TubeOut(QObject *parent) : TubeFeeder(QStringLiteral("TubeOut"), tr("TubeOut"), parent)
{
    setIoIdentity(IOIDTUBEOUT, IOTUBEOUT);
    setDefaultPositions();
}

void TubeOut::afterCellPick(int, int)
{
    qCInfo(lcX) << Q_FUNC_INFO;
}

void TubeOut::afterCellPlace(int ni, int idx)
{
    qCInfo(lcX) << Q_FUNC_INFO << ioTag() << ni << idx;
    // Counted with the place, before its record keeps the holders: a kill while the part
    // slides in finds the tube as full as it is.
    const QList<Tube *> inUse = tubes();
    if (useCap() && idx >= 0 && idx < inUse.size()) {
        Tube *tube = inUse.at(idx);
        // Every place asks takesAt first; a tube at its capacity here is a fault of the
        // caller, and the count stays within the capacity the operator set.
        if (tube->count() < tube->cap())
            tube->setCount(tube->count() + 1);
        else
            qCCritical(lcX) << tube->tubeLongTag() << "placed into at its capacity" << tube->cap()
                            << ": the count stays";
    }
    const Option *option = objectRegistry.option;
    afterDelay(option ? option->tubeOutInterval() : 1000, idx, [](Cell *mouth, Tube *tube) {
        // The part has slid into the tube; its id does not stay at the mouth.
        mouth->setPayload(freeOrFull(tube));
    });
}

void TubeOut::sessionBegin()
{
    {
        QMutexLocker lock(&mouthLock());
        const QList<Tube *> inUse = tubes();
        const QList<Cell *> mouths = teachCells();
        // A part left at a mouth by an earlier life has slid in by now: every mouth shows
        // what its tube takes. One placed in this life whose step is pending still slides:
        // the mouth stays taken until its step frees it. A held mouth may hold the part of
        // a place cut short: it stays out of use until the operator has released it.
        for (int i = 0; i < mouths.size() && i < inUse.size(); ++i)
            if (!isHeld(mouths.at(i)) && !slidePending(i))
                mouths.at(i)->setPayload(freeOrFull(inUse.at(i)));
    }
    Io::sessionBegin();
}

int TubeOut::restingMouth(const Tube *tube) const
{
    return freeOrFull(tube);
}

bool TubeOut::takesAt(const Cell *cell)
{
    const Tube *tube = tubeAt(cell);
    return tube && cell->isEmpty() && tube->count() < tube->cap() && !slidePending(int(tube->tubeIdx()));
}

int TubeOut::placeRoom()
{
    const QList<Tube *> inUse = tubes();
    const QList<Cell *> mouths = teachCells();
    int room = 0;
    int open = 0;
    bool held = false;
    for (int i = 0; i < mouths.size() && i < inUse.size(); ++i) {
        if (isHeld(mouths.at(i))) {
            held = true;
            continue;
        }
        const int space = std::max(0, inUse.at(i)->cap() - inUse.at(i)->count());
        room += space;
        open += space > 0 ? 1 : 0;
    }
    // A place puts one part into each mouth: with one held, the others take no more.
    return held ? std::min(room, open) : room;
}

void TubeOut::empty(int n)
{
    for (int i = 0; i < n; ++i)
        resetMouth(i, Holder::Free);
    for (Tube *tube : tubes()) {
        tube->setCount(0);
        tube->setCap(ioCap());
    }
    announceCounts();
    PocketWatch::changed();
}

int TubeOut::ioReset()
{
    empty(int(teachCells().size()));
    return 0;
}

int TubeOut::hardReset()
{
    setDefaultPositions();
    // The mouths as a soft reset leaves them, those out of use too: no mouth keeps the id
    // of a part whose record the reset takes away, nor the mark of a held one. The number
    // of tubes and their capacity stay.
    empty(mouthCount);
    return 0;
}
