// Media exchanges during a run: which media can do no more for the run, and what is
// done with them at the start, in the loop and at the end of a run.
#include "AutoProg.h"
#include "MediumExchange.h"

#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Tray.h"

#include <algorithm>

namespace {

using MediumExchange::allFree;
using MediumExchange::allFull;
using MediumExchange::full;
using MediumExchange::nothingToPick;
using MediumExchange::usedUp;
using MediumExchange::usedUpTogether;

// The live use flag, not the cached one: a medium switched off in the middle of a
// pass is not exchanged for the pass that is ending.
bool eligible(const Io *io)
{
    return !io->isExchanging() && io->isUsed();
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

Tray *trayOf(Io *io)
{
    return qobject_cast<Tray *>(io);
}

} // namespace

void AutoProg::_scanExchanges(std::function<void(Io *)> action)
{
    const Option *option = objectRegistry.option;
    if (!option)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no options to scan the media by."));
    const int in = option->ioInput();
    const int out = option->ioOutput();
    // Counted once: a part taken out of a socket during the scan does not change the
    // rules half-way.
    const bool socketsEmpty = !partOnItsWay();
    const auto each = [&action](const QList<Io *> &media, const std::function<bool(Io *)> &exhausted) {
        for (Io *io : media)
            if (eligible(io) && exhausted(io))
                action(io);
    };

    if (in == Io::IOTRAYX || out == Io::IOTRAYX) {
        // The working tray is refilled only once no part can still come back to it.
        if (socketsEmpty)
            each(ioCurrentInputList(), allFree);
        each(ioOutputList(), allFull);
    } else if (in != out) {
        for (Io *io : usedUpTogether(ioInputList()))
            action(io);
        each(ioOutputList(), full);
    } else if (ioAuxList().isEmpty()) {
        if (socketsEmpty)
            each(ioInputList(), nothingToPick);
    } else {
        if (socketsEmpty)
            each(ioInputList(), allFree);
        each(ioOutputList(), allFull);
    }
    for (Io *io : usedUpTogether(ioAuxList()))
        action(io);
    each(ioNgList(), full);
}

void AutoProg::realEx(Io *io)
{
    MediumExchange::exchange(io);
    if (trayOf(io))
        swapTrayRole(io);
}

void AutoProg::delayEx(Io *io)
{
    if (const QList<Cell *> held = MediumExchange::heldIn(io); !held.isEmpty()) {
        qCWarning(lcX).noquote() << io->ioName()
                                 << "not exchanged while held:" << held.first()->cellLongTag();
        return;
    }
    if (trayOf(io)) {
        qCInfo(lcX).noquote() << io->ioName() << "exchange";
        MediumExchange::exchangeOrAsk(io);
        swapTrayRole(io);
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
    MediumExchange::takeAtStart(found, MediumExchange::AtStart::AskedOrHoldingNothing);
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

void AutoProg::swapTrayRole(Io *tray)
{
    const Tray *given = trayOf(tray);
    if (!given || !given->isCurrent())
        return;
    Tray *m = trayOf(objectRegistry.trayM);
    Tray *a = trayOf(objectRegistry.trayA);
    if (!m || !a) {
        qCWarning(lcX) << "no tray pair to swap roles in";
        return;
    }
    Tray *working = m->isCurrent() ? m : a;
    Tray *standby = working == m ? a : m;
    // The new working tray is marked first, so the pair never has none.
    standby->setIsCurrent(true);
    working->setIsCurrent(false);
    qCInfo(lcX).noquote() << QStringLiteral("setting main tray to %1, standby tray to %2.")
                                 .arg(standby->ioTag(), working->ioTag());
}
