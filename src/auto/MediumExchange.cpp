#include "MediumExchange.h"
#include "MoveRecorder.h"
#include "RunRecords.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "media/Cell.h"
#include "media/PocketWatch.h"
#include "media/Reel.h"
#include "media/ReelMedium.h"
#include "media/Tray.h"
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

// The moves recorded when this run last exchanged each medium, by tag (or took it as
// exchanged at its start). Each run mode runs on a thread of its own, and its start
// begins the list afresh.
thread_local QHash<QString, quint64> exchangedAt;

Io *mediumTagged(const QString &tag)
{
    for (Io *io : ioList())
        if (io->ioTag() == tag)
            return io;
    return nullptr;
}

// A part that may still come back to the input it was taken from: one in a socket, or one
// on a nozzle (on its way to a socket, or back to the output, a shared medium's own pockets
// among them). Exchanged before it is back, a medium both input and output, reset full of
// blanks, has no room left for a passed part, which would go to the reject tray.
bool partOnItsWay()
{
    for (Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->ioCells())
            if (socket->isRegistered())
                return true;
    return std::any_of(nozzleList.cbegin(), nozzleList.cend(),
                       [](const Nozzle *nozzle) { return nozzle->isRegistered(); });
}

MediumExchange::Medium stateOf(Io *io, bool pairTakesTurns)
{
    MediumExchange::Medium m;
    m.tag = io->ioTag();
    m.current = !pairTakesTurns || io->property("isCurrent").toBool();
    // The live use flag, not the cached one: a medium switched off in the middle of a
    // pass is not exchanged for the pass that is ending.
    m.used = io->isUsed();
    m.exchanging = io->isExchanging();
    m.asked = io->toBeChanged();
    m.tracksCapacity = io->useCap();
    m.partsToPick = io->partsToPick();
    m.placeRoom = io->placeRoom();
    m.allFree = MediumExchange::allFree(io);
    m.allFull = MediumExchange::allFull(io);
    m.nothingToPick = MediumExchange::nothingToPick(io);
    m.heldPockets = int(io->heldCells().size());
    return m;
}

// Why the run ends rather than exchange the medium a second time with no part moved.
[[noreturn]] void throwExchangedAgain(const Io *io)
{
    EX_THROW(Exx::EX_GENERIC,
             QCoreApplication::translate(
                 "AutoProg", "%1 was exchanged by this run and can do no more for it again, with no part "
                             "moved since: the run ends rather than exchange it once more. Check its "
                             "capacity, its counts and the roles of the media.")
                 .arg(io->ioName()),
             {{QStringLiteral("medium"), io->ioTag()}});
}

// The operator is told once that the medium's exchange is due; the run goes on with the
// media beside it, and the ask is kept for the next start.
void tell(Io *io)
{
    io->setToBeChanged(true);
    MediumExchange::keepAsk(io);
    qCInfo(lcX).noquote() << io->ioName() << "used up, to be exchanged: the run goes on";
    const Ex ex =
        exMake(Exx::EX_GENERIC,
               QCoreApplication::translate("AutoProg", "Exchange %1: it is used up, and the run goes on with "
                                                       "the others of its role.")
                   .arg(io->ioName()),
               {{QStringLiteral("medium"), io->ioTag()}}, __FILE__, __LINE__);
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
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

bool usedUp(const Medium &medium)
{
    return medium.partsToPick <= 0 && (medium.tracksCapacity || medium.heldPockets > 0);
}

bool full(const Medium &medium)
{
    return medium.placeRoom <= 0 && (medium.tracksCapacity || medium.heldPockets > 0);
}

QList<Finding> scan(const View &view, Run run)
{
    // A conversion picks from its input and places into its output, nothing else: the aux
    // medium serves production once its input is used up, and only production and the
    // clearing put parts into the reject medium.
    const bool conversion = run == Run::Conversion;
    QList<Finding> found;
    const auto add = [&found](const QString &tag, Due due) {
        if (std::none_of(found.cbegin(), found.cend(), [&tag](const Finding &f) { return f.tag == tag; }))
            found << Finding{tag, due};
    };
    const auto eligible = [](const Medium &m) { return !m.exchanging && m.used; };
    const auto each = [&](const QList<Medium> &media, bool (*exhausted)(const Medium &)) {
        for (const Medium &m : media)
            if (eligible(m) && exhausted(m))
                add(m.tag, Due::Exchange);
    };
    // Media that serve one role together (the two input reels) are used in turn: one used
    // up is told while another still gives parts, and all are exchanged once none does.
    const auto together = [&](const QList<Medium> &media) {
        QList<const Medium *> ready;
        for (const Medium &m : media)
            if (eligible(m))
                ready << &m;
        const bool noneGives =
            std::all_of(ready.cbegin(), ready.cend(), [](const Medium *m) { return usedUp(*m); });
        for (const Medium *m : std::as_const(ready))
            if (usedUp(*m) && (noneGives || !m->asked))
                add(m->tag, noneGives ? Due::Exchange : Due::Tell);
    };
    const auto current = [](QList<Medium> media) {
        media.removeIf([](const Medium &m) { return !m.current; });
        return media;
    };
    const auto allFree = [](const Medium &m) { return m.allFree; };
    const auto allFull = [](const Medium &m) { return m.allFull; };
    const auto nothingToPick = [](const Medium &m) { return m.nothingToPick; };

    if (view.input == Io::IOTRAYX || view.output == Io::IOTRAYX) {
        // The working tray is refilled only once no part can still come back to it.
        if (!view.partOnItsWay)
            each(current(view.inputs), allFree);
        each(view.outputs, allFull);
    } else if (view.input != view.output) {
        together(view.inputs);
        each(view.outputs, full);
    } else if (view.auxes.isEmpty() || conversion) {
        if (!view.partOnItsWay)
            each(view.inputs, nothingToPick);
    } else {
        if (!view.partOnItsWay)
            each(view.inputs, allFree);
        each(view.outputs, allFull);
    }
    if (conversion)
        return found;
    together(view.auxes);
    each(view.rejects, full);
    return found;
}

View machineView(Run run)
{
    View view;
    if (const Option *option = objectRegistry.option) {
        view.input = option->ioInput();
        view.output = option->ioOutput();
        view.aux = option->ioAux();
        view.reject = option->ioNg();
    }
    // Production works trays M and A in turn; a conversion picks from both.
    const bool turns = run == Run::Production && view.input == Io::IOTRAYX;
    for (Io *io : ioListOf(view.input))
        view.inputs << stateOf(io, turns);
    for (Io *io : ioListOf(view.output))
        view.outputs << stateOf(io, false);
    for (Io *io : ioListOf(view.aux))
        view.auxes << stateOf(io, false);
    for (Io *io : ioListOf(view.reject))
        view.rejects << stateOf(io, false);
    view.partOnItsWay = partOnItsWay();
    return view;
}

QList<Io *> toExchange(Run run)
{
    QList<Io *> media;
    for (const Finding &finding : scan(machineView(run), run))
        if (finding.due == Due::Exchange)
            if (Io *io = mediumTagged(finding.tag))
                media << io;
    return media;
}

bool exchangedWithNoMove(const Io *io)
{
    const auto at = exchangedAt.constFind(io->ioTag());
    return at != exchangedAt.cend() && *at == MoveRecorder::recorded();
}

void noteExchanged(const Io *io)
{
    exchangedAt.insert(io->ioTag(), MoveRecorder::recorded());
}

void forgetExchanges()
{
    exchangedAt.clear();
}

void pass(Run run, const std::function<void(Io *)> &exchange)
{
    QStringList asked;
    for (const Finding &finding : scan(machineView(run), run)) {
        Io *io = mediumTagged(finding.tag);
        if (!io)
            continue;
        if (finding.due == Due::Tell) {
            tell(io);
            continue;
        }
        if (exchangedWithNoMove(io))
            throwExchangedAgain(io);
        noteExchanged(io);
        try {
            exchange(io);
        } catch (const Ex &ex) {
            // The operator's exchanges are asked all together, each named.
            if (ex.error() != Exx::EX_IO_END)
                throw;
            asked << ex.brief();
        }
    }
    if (!asked.isEmpty())
        EX_THROW(Exx::EX_IO_END, asked.join(QLatin1Char(' ')));
}

QString pocketNames(const QList<Cell *> &pockets)
{
    QStringList names;
    for (const Cell *cell : pockets)
        names << cell->cellLongName();
    return names.join(QStringLiteral(", "));
}

QString releaseHint(const QList<Cell *> &held)
{
    // The route frees one pocket a post: a list of tags in one body is refused.
    if (held.size() == 1)
        return QCoreApplication::translate(
                   "AutoProg",
                   "Release %1 on the production page, or POST /io/release with its tag, {\"pocket\":\"%2\"}")
            .arg(held.first()->cellLongName(), held.first()->cellLongTag());
    return QCoreApplication::translate("AutoProg",
                                       "Release each on the production page, or POST /io/release once for "
                                       "each with its tag, such as {\"pocket\":\"%1\"}")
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
                   "there, count it there (Part in %3, or POST /io/release with its tag, "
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
                             "while pocket %2 is held. %3 Then start again.")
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
    if (const QList<Cell *> held = io->heldCells(); !held.isEmpty())
        throwHeld(io, held);
    Head *head = objectRegistry.head;
    if (!head)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no head to clear the exchange with."));
    head->cameraTo(QPointF(0, 0), 1.0);
    qCInfo(lcX).noquote() << io->ioName() << "exchange";
    exchangeOrAsk(io);
}

void takeAtStart(const QList<Io *> &found)
{
    forgetExchanges();
    // A medium used up or full counts as exchanged only when its exchange was asked for
    // since it filled (or, as the rule has it, when it holds nothing). One that filled with
    // no ask (its run was killed or cut off first) is left as it is: the run's first pass
    // exchanges it or asks the operator, as the run's end would have. Resetting it here
    // would take finished parts for blanks and placed parts for room.
    const QStringList asked = RunRecords::get().exchangesAsked();
    const auto isAsked = [&asked](const Io *io) { return asked.contains(io->ioTag()) || io->toBeChanged(); };
    // An input or aux whose exchange was asked and that is used up is taken as exchanged
    // whatever the media beside it give: of two reels, the one the operator was told of is
    // refilled even when the other was refilled before it.
    QList<Io *> due = found;
    for (const QList<Io *> &serving : {ioInputList(), ioAuxList()})
        for (Io *io : serving)
            if (!due.contains(io) && isAsked(io) && io->isUsed() && !io->isExchanging() &&
                usedUp(stateOf(io, false)))
                due << io;
    // Stopped before anything is reset, the asks kept for the start after the release: so
    // is a tube or reel whose exchange the operator was told to make and that its session's
    // begin left as it is for its held pocket. A held mark is the machine's only memory
    // that a part may lie there.
    QList<Io *> watched = due;
    for (Io *io : ioList())
        if (io->hasRole() && io->isExchanging() && !watched.contains(io))
            watched << io;
    for (Io *io : std::as_const(watched))
        if (const QList<Cell *> held = io->heldCells(); !held.isEmpty())
            throwHeld(io, held);
    for (Io *io : std::as_const(due)) {
        if (!isAsked(io) && !holdsNothing(io)) {
            qCInfo(lcX).noquote() << io->ioName() << "found with no exchange asked: the run exchanges it";
            continue;
        }
        qCInfo(lcX).noquote() << io->ioName() << "taken as exchanged";
        io->ioReset();
        noteExchanged(io);
    }
    // Every ask is answered now: by the reset above, or by a medium that is no longer used
    // up or full (reset or exchanged meanwhile).
    for (Io *io : ioList())
        io->setToBeChanged(false);
    RunRecords::get().clearExchangesAsked();
}

void answerAsk(Io *io)
{
    // A tray's flag is its exchanger's, which resets it when it ends; a tube's or a reel's
    // is the operator's ask.
    const bool tray = qobject_cast<Tray *>(io) != nullptr;
    bool asked = io->toBeChanged() || (io->isExchanging() && !tray);
    if (!tray)
        io->setIsExchanging(false);
    io->setToBeChanged(false);
    // Without records (a test's machine) there is no kept ask.
    try {
        RunRecords &records = RunRecords::get();
        if (records.exchangesAsked().contains(io->ioTag())) {
            records.answerExchange(io->ioTag());
            asked = true;
        }
    } catch (const Ex &ex) {
        if (ex.error() != Exx::EX_AUTO_LOGIC)
            qCWarning(lcX).noquote() << io->ioName() << "exchange asked: its answer not kept:" << ex.brief();
    }
    if (asked)
        qCInfo(lcX).noquote() << io->ioName() << "exchange asked: answered by what was posted of it";
}

Marks marks()
{
    Marks now;
    for (Io *io : ioList())
        now.held.insert(io->ioTag(), io->heldTags());
    return now;
}

void answerPosted(const QJsonObject &body, const Marks &before)
{
    for (Io *io : ioList()) {
        const QJsonObject section = body.value(io->ioTag()).toObject();
        const bool counted =
            section.contains(QStringLiteral("reels")) || section.contains(QStringLiteral("tubes"));
        const QStringList wasHeld = before.held.value(io->ioTag());
        const QStringList held = io->heldTags();
        const bool newlyHeld = std::any_of(held.cbegin(), held.cend(),
                                           [&wasHeld](const QString &t) { return !wasHeld.contains(t); });
        if (counted || newlyHeld)
            answerAsk(io);
    }
}

} // namespace MediumExchange
