// Media exchanges during a run: which media can do no more for the run, and what is
// done with them at the start, in the loop and at the end of a run.
#include "AutoProg.h"
#include "MediumExchange.h"

#include "core/ObjectRegistry.h"
#include "media/Cell.h"
#include "media/Tray.h"

namespace {

Tray *trayOf(Io *io)
{
    return qobject_cast<Tray *>(io);
}

} // namespace

void AutoProg::_scanExchanges(std::function<void(Io *)> action)
{
    if (!objectRegistry.option)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no options to scan the media by."));
    for (Io *io : MediumExchange::toExchange(MediumExchange::Run::Production))
        action(io);
}

namespace {

// The working tray of a pair gives its turn to the other: the new one is marked first, so
// the pair never has none.
void markWorking(Tray *working, Tray *standby)
{
    working->setIsCurrent(true);
    standby->setIsCurrent(false);
}

} // namespace

void AutoProg::exchangeWithTurn(Io *io, const std::function<void(Io *)> &exchange)
{
    // The pair's turn goes with the exchange it belongs to: taken before the exchange
    // begins, so the holders' checkpoint its reset writes (what a kill brings back) has the
    // refilled tray and the working one together, and given back when no exchange is made.
    const bool turned = swapTrayRole(io);
    try {
        exchange(io);
    } catch (...) {
        if (turned) {
            Tray *m = trayOf(objectRegistry.trayM);
            Tray *a = trayOf(objectRegistry.trayA);
            Tray *given = trayOf(io);
            markWorking(given, given == m ? a : m);
            qCInfo(lcX).noquote()
                << QStringLiteral("main tray stays %1: its exchange was not made.").arg(given->ioTag());
        }
        throw;
    }
}

void AutoProg::realEx(Io *io)
{
    exchangeWithTurn(io, [](Io *medium) { MediumExchange::exchange(medium); });
}

void AutoProg::delayEx(Io *io)
{
    if (const QList<Cell *> held = io->heldCells(); !held.isEmpty()) {
        qCWarning(lcX).noquote() << io->ioName()
                                 << "not exchanged while held:" << held.first()->cellLongTag();
        return;
    }
    // Exchanged by this run already with no part moved since: once more would do nothing.
    if (MediumExchange::exchangedWithNoMove(io)) {
        qCWarning(lcX).noquote() << io->ioName() << "not exchanged again at the run's end: no part moved";
        return;
    }
    if (trayOf(io)) {
        qCInfo(lcX).noquote() << io->ioName() << "exchange";
        exchangeWithTurn(io, [](Io *medium) { MediumExchange::exchangeOrAsk(medium); });
        return;
    }
    // A tube or reel is exchanged by the operator; the run is over, so it is only noted
    // for the next start.
    io->setToBeChanged(true);
    MediumExchange::keepAsk(io);
    qCInfo(lcX).noquote() << io->ioName() << "to be exchanged";
}

void AutoProg::_finishExchange()
{
    QList<Io *> found;
    _scanExchanges([&found](Io *io) { found << io; });
    MediumExchange::takeAtStart(found);
}

void AutoProg::_delayExchange()
{
    // The session end must store the counters whatever happens here; one medium's
    // refused exchange (a full reject tray) leaves the others' to be made.
    _scanExchanges([this](Io *io) {
        try {
            delayEx(io);
        } catch (const Ex &ex) {
            qCCritical(lcX) << "Mutted ex:" << ex;
        }
    });
}

bool AutoProg::swapTrayRole(Io *tray)
{
    const Tray *given = trayOf(tray);
    if (!given || !given->isCurrent())
        return false;
    Tray *m = trayOf(objectRegistry.trayM);
    Tray *a = trayOf(objectRegistry.trayA);
    if (!m || !a || (given != m && given != a)) {
        qCWarning(lcX) << "no tray pair to swap roles in";
        return false;
    }
    Tray *working = m->isCurrent() ? m : a;
    Tray *standby = working == m ? a : m;
    markWorking(standby, working);
    qCInfo(lcX).noquote() << QStringLiteral("setting main tray to %1, standby tray to %2.")
                                 .arg(standby->ioTag(), working->ioTag());
    return true;
}
