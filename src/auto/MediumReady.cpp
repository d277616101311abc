/*
 * Holds a run back until a medium can be worked on, by polling its exchanging flag on the calling
 * thread. The wait ends when the flag clears, the machine halts or a time limit passes; the last
 * two throw. awaitReady then looks for a kept error and an absent tray, in that order, because
 * both answers count only once the exchange is over.
 */
#include "MediumReady.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "media/Io.h"
#include "media/Tray.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <optional>

namespace {

constexpr int warnEveryMs = 1000;
constexpr int pollMs = 20;

// A background exchange ends within the tray's own limit plus its step script; twice
// that limit is generous and still ends a wait whose medium never comes back.
qint64 exchangeWaitLimitMs()
{
    const Config *config = objectRegistry.config;
    const qint64 trayLimit = config ? config->trayExchangeTimeOut() : 60000;
    // A limit of 60000 ms gives a wait of 120000 ms. The clamp turns a negative setting into 0 and
    // keeps the doubled value within two days.
    return 2 * std::clamp<qint64>(trayLimit, 0, 24 * 3600 * 1000);
}

bool halting()
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isHalting();
}

} // namespace

void throwExchangeHalt(const Io *io)
{
    EX_THROW(Exx::EX_USER_HALT,
             QCoreApplication::translate("AutoProg", "User Halting, aborted at (%01)")
                 .arg(QCoreApplication::translate("AutoProg", "%1 exchanging").arg(io->ioName())));
}

QList<Io *> notExchanging(QList<Io *> media)
{
    media.removeIf([](const Io *io) { return io->isExchanging(); });
    return media;
}

void waitWhileExchanging(Io *io, const char *warning)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = exchangeWaitLimitMs();
    // Due at 0, so the first turn warns at once. Later warnings are stepped from the due time, not
    // from the moment of logging: one logged at 1015 ms is still followed at 2000.
    qint64 nextWarning = 0;
    while (io->isExchanging()) {
        if (halting())
            throwExchangeHalt(io);
        const qint64 elapsed = clock.elapsed();
        if (elapsed > limit)
            EX_THROW(Exx::EX_GENERIC,
                     QCoreApplication::translate("AutoProg", "%1 is still exchanging after %2 ms.")
                         .arg(io->ioName())
                         .arg(limit));
        if (elapsed >= nextWarning) {
            qCWarning(lcX) << warning << io->ioTag();
            nextWarning += warnEveryMs;
        }
        QThread::msleep(pollMs);
    }
}

void throwUnlessReady(Io *io)
{
    if (const std::optional<Ex> pending = io->ioError())
        pending->raise();
    const Tray *tray = qobject_cast<Tray *>(io);
    const Option *option = objectRegistry.option;
    // Other media give a null tray and pass here, as does a tray that is offline while trays are
    // not exchanged automatically.
    if (tray && !tray->isOnline() && option && option->isAutoTray())
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("Tray (%1) is not ready.").arg(io->ioName()));
}

void awaitReady(Io *io, const char *exchangeWarning)
{
    waitWhileExchanging(io, exchangeWarning);
    throwUnlessReady(io);
}
