#include "MediumExchange.h"
#include "RunRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "media/Cell.h"
#include "media/PocketWatch.h"
#include "media/Reel.h"
#include "media/ReelMedium.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointF>

#include <algorithm>

namespace {

// No pocket holds a part and no reel or tube counts one. Reset as exchanged, the medium
// loses and takes up nothing (an input used up and emptied, an empty aux tray). A part
// without a record is a part all the same: a reject tray full of a conversion's parts
// reset unasked would have the next reject put down onto one.
bool holdsNothing(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    if (std::any_of(cells.cbegin(), cells.cend(), [](const Cell *cell) { return cell->isLoaded(); }))
        return false;
    if (const auto *feeder = qobject_cast<TubeFeeder *>(io))
        for (const Tube *tube : feeder->tubes())
            if (tube->count() > 0)
                return false;
    if (const auto *reel = qobject_cast<ReelMedium *>(io))
        return reel->reel()->count() <= 0;
    return true;
}

} // namespace

// The texts production asked alone before keep its translation context.
namespace MediumExchange {

bool allFree(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    return std::all_of(cells.cbegin(), cells.cend(), [](const Cell *cell) { return cell->isEmpty(); });
}

bool allFull(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    return std::all_of(cells.cbegin(), cells.cend(), [](const Cell *cell) {
        return cell->payloadId() == Holder::Unavailable || (cell->isRegistered() && cell->isBurnt());
    });
}

bool nothingToPick(Io *io)
{
    const QList<Cell *> cells = io->ioCells();
    return std::none_of(cells.cbegin(), cells.cend(),
                        [](const Cell *cell) { return cell->payloadId() == 0; });
}

QList<Cell *> heldIn(const Io *io)
{
    QList<Cell *> held;
    for (Cell *cell : const_cast<Io *>(io)->ioCells())
        if (PocketWatch::isHeld(cell))
            held << cell;
    return held;
}

QString releaseHint(const QList<Cell *> &held)
{
    // The route frees one pocket a post: a list of tags in one body is refused.
    if (held.size() == 1)
        return QCoreApplication::translate(
                   "AutoProg",
                   "Release %1 on the production page, or POST /io/release with {\"pocket\":\"%2\"}")
            .arg(held.first()->cellLongName(), held.first()->cellLongTag());
    return QCoreApplication::translate("AutoProg",
                                       "Release each on the production page, or POST /io/release once for "
                                       "each, such as {\"pocket\":\"%1\"}")
        .arg(held.first()->cellLongTag());
}

void throwHeld(const Io *io, const QList<Cell *> &held)
{
    QStringList names;
    QStringList tags;
    for (const Cell *cell : held) {
        names << cell->cellLongName();
        tags << cell->cellLongTag();
    }
    EX_THROW(Exx::EX_AUTO_NO_OUTPUT_ACC,
             QCoreApplication::translate(
                 "AutoProg",
                 "%1 can take or give no more parts and is neither exchanged nor reset while pocket %2 is "
                 "held: a move into it was cut short. Check %2 and take out any part in it, then release "
                 "it (%3) or reset %1, and start again.")
                 .arg(io->ioName(), names.join(QStringLiteral(", ")), releaseHint(held)),
             {{QStringLiteral("medium"), io->ioTag()},
              {QStringLiteral("heldPockets"), QJsonArray::fromStringList(tags)}});
}

void keepAsk(const Io *io)
{
    RunRecords &records = RunRecords::get();
    // A locked or unwritable database would hold the run's end for the whole lock wait;
    // the ask not kept is made again by the next start.
    if (const RunRecords::Writability can = records.writability();
        can.state != RunRecords::Writability::Writable) {
        qCWarning(lcX).noquote() << io->ioName() << "exchange asked, not kept:" << can.file << can.cause;
        return;
    }
    XRAY_CATCH(records.askExchange(io->ioTag()));
}

void exchangeOrAsk(Io *io)
{
    try {
        io->ioExchng();
    } catch (const Ex &) {
        keepAsk(io);
        throw;
    }
}

void exchange(Io *io)
{
    if (const QList<Cell *> held = heldIn(io); !held.isEmpty())
        throwHeld(io, held);
    Head *head = objectRegistry.head;
    if (!head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head to clear the exchange with."));
    head->cameraTo(QPointF(0, 0), 1.0);
    qCInfo(lcX).noquote() << io->ioName() << "exchange";
    exchangeOrAsk(io);
}

void takeAtStart(const QList<Io *> &found, AtStart rule)
{
    // A medium used up or full counts as exchanged only when its exchange was asked for
    // since it filled (or, as the rule has it, when it holds nothing). One that filled with
    // no ask (its run was killed or cut off first) is left as it is: the run's first pass
    // exchanges it or asks the operator, as the run's end would have. Resetting it here
    // would take finished parts for blanks and placed parts for room.
    const QStringList asked = RunRecords::get().exchangesAsked();
    // Stopped before anything is reset, the asks kept for the start after the release.
    for (Io *io : found)
        if (const QList<Cell *> held = heldIn(io); !held.isEmpty())
            throwHeld(io, held);
    for (Io *io : found) {
        const bool empty = rule == AtStart::AskedOrHoldingNothing && holdsNothing(io);
        if (!asked.contains(io->ioTag()) && !io->toBeChanged() && !empty) {
            qCInfo(lcX).noquote() << io->ioName() << "found with no exchange asked: the run exchanges it";
            continue;
        }
        qCInfo(lcX).noquote() << io->ioName() << "taken as exchanged";
        io->ioReset();
    }
    // Every ask is answered now: by the reset above, or by a medium that is no longer used
    // up or full (reset or exchanged meanwhile).
    for (Io *io : ioList())
        io->setToBeChanged(false);
    RunRecords::get().clearExchangesAsked();
}

} // namespace MediumExchange
