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
    const QList<Tube *> inUse = tubes();
    const QList<Cell *> mouths = teachCells();
    // A part left at a mouth has slid in by now: every mouth shows what its tube takes.
    // A held mouth may hold the part of a place cut short: it stays out of use until the
    // operator has released it.
    for (int i = 0; i < mouths.size() && i < inUse.size(); ++i)
        if (!isHeld(mouths.at(i)))
            mouths.at(i)->setPayload(freeOrFull(inUse.at(i)));
    Io::sessionBegin();
}

int TubeOut::restingMouth(const Tube *tube) const
{
    return freeOrFull(tube);
}

bool TubeOut::takesAt(const Cell *cell)
{
    const Tube *tube = tubeAt(cell);
    return tube && cell->isEmpty() && tube->count() < tube->cap();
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

void TubeOut::emptyTubes()
{
    for (Tube *tube : tubes()) {
        tube->setCount(0);
        tube->setCap(ioCap());
    }
}

int TubeOut::ioReset()
{
    for (Cell *mouth : teachCells()) {
        mouth->setPayload(Holder::Free);
        mouth->setIsBad(false);
    }
    emptyTubes();
    announceCounts();
    PocketWatch::changed();
    return 0;
}

int TubeOut::hardReset()
{
    setDefaultPositions();
    emptyTubes();
    announceCounts();
    return 0;
}
