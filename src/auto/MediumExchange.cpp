#include "MediumExchange.h"
#include "MoveRecorder.h"
#include "RunRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "head/Nozzle.h"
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

bool usedUp(Io *io)
{
    return io->partsToPick() <= 0 && (io->useCap() || !heldIn(io).isEmpty());
}

bool full(Io *io)
{
    return io->placeRoom() <= 0 && (io->useCap() || !heldIn(io).isEmpty());
}

QList<Io *> usedUpTogether(const QList<Io *> &media)
{
    QList<Io *> ready;
    for (Io *io : media)
        if (!io->isExchanging() && io->isUsed())
            ready << io;
    if (!std::all_of(ready.cbegin(), ready.cend(), usedUp))
        return {};
    return ready;
}

QList<Cell *> heldIn(const Io *io)
{
    return const_cast<Io *>(io)->heldCells();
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

QString heldAdvice(const QList<Cell *> &held, const Io *orReset)
{
    QStringList said;
    QList<Cell *> others;
    for (Cell *cell : held) {
        const Nozzle *carrier = MoveRecorder::carrierFor(cell);
        if (!carrier) {
            others << cell;
            continue;
        }
        said
            << QCoreApplication::translate(
                   "AutoProg",
                   "Part %1 on %2 may lie in pocket %3, held since its place there was cut short: if it lies "
                   "there, count it there (Part in %3, or POST /io/release with "
                   "{\"pocket\":\"%4\",\"holdsPart\":true}); if %3 is empty, release it (Release %3 on the "
                   "production page, or POST /io/release with {\"pocket\":\"%4\"}).")
                   .arg(carrier->payloadId())
                   .arg(carrier->nozzleName(), cell->cellLongName(), cell->cellLongTag());
    }
    if (!others.isEmpty()) {
        QStringList names;
        for (const Cell *cell : std::as_const(others))
            names << cell->cellLongName();
        said.prepend(orReset
                         ? QCoreApplication::translate("AutoProg",
                                                       "Check %1 and take out any part in it, then release "
                                                       "it (%2) or reset %3.")
                               .arg(names.join(QStringLiteral(", ")), releaseHint(others), orReset->ioName())
                         : QCoreApplication::translate("AutoProg",
                                                       "Check %1 and take out any part in it, then release "
                                                       "it (%2).")
                               .arg(names.join(QStringLiteral(", ")), releaseHint(others)));
    }
    return said.join(QLatin1Char(' '));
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
                 "AutoProg", "%1 can take or give no more parts and is neither exchanged nor reset "
                             "while pocket %2 is held: a move into it was cut short. %3 Then start "
                             "again.")
                 .arg(io->ioName(), names.join(QStringLiteral(", ")), heldAdvice(held, io)),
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
