#include "Tray.h"

#include "StepScript.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/RunUi.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimerEvent>

int Tray::ioExchng()
{
    std::lock_guard<std::mutex> lock(m_exchangeMutex);
    qCInfo(lcX) << ioTag() << "to be exchanged";
    const Option *option = objectRegistry.option;
    if (option && !option->isAutoTray())
        EX_THROW(Exx::EX_GENERIC, tr("Please exchange %1 manually").arg(ioName()));
    if (ioId() == IOIDTRAYNG)
        EX_THROW(Exx::EX_GENERIC, tr("%1 is full.").arg(ioName()));
    startExchange();
    return 0;
}

void Tray::exchangeUi()
{
    startExchange();
}

void Tray::startExchange()
{
    // The operator pressing twice, or the run asking while the operator's exchange
    // runs: a second worker would pulse the same output over the first one's script.
    if (m_exchangeBusy.exchange(true)) {
        qCWarning(lcX) << ioTag() << "is exchanging already; request refused";
        return;
    }
    setIsExchanging(true);
    runUi(exchangeWorker, [this] { xchg(); });
}

void Tray::xchg()
{
    setPending(std::nullopt);
    std::optional<Ex> failure;
    EX_CATCH_INTO(failure, _xchg());
    if (failure)
        setPending(failure);
    // The pockets are reset on the tray's thread; the exchange counts as over only
    // once they are, so a run that sees isExchanging drop finds a fresh tray.
    onOwnThread(
        [this] {
            ioReset();
            qCInfo(lcX) << ioTag() << "exchanged";
            setIsExchanging(false);
            m_exchangeBusy.store(false);
        },
        false);
}

void Tray::_xchg()
{
    ENTRY_TRACE();
    if (ioTag() == QLatin1String("TrayNG"))
        return;
    Adlink *adlink = objectRegistry.adlink;
    const Config *config = objectRegistry.config;
    if (!adlink || !config)
        EX_THROW(Exx::EX_GENERIC, tr("No motion card to exchange %1 with.").arg(ioName()));
    runSteps(*adlink, config->traySteps(), {exchangeOutput()}, tr("tray (%01) exchanging").arg(ioName()));

    QElapsedTimer clock;
    clock.start();
    const qint64 limit = config->trayExchangeTimeOut();
    const QPoint ready = readyInput();
    while (!adlink->getDi(ready)) {
        const Option *option = objectRegistry.option;
        if (option && option->isTrayDumb())
            return;
        if (clock.elapsed() > limit)
            EX_THROW(Exx::EX_GENERIC, tr("Tray {%1} timed out while exchanging.").arg(ioName()));
        if (objectRegistry.activeObject && objectRegistry.activeObject->isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(tr("tray (%01) exchanging").arg(ioName())));
        // No pause between reads, but the simulated card's reactions need a turn too.
        QThread::yieldCurrentThread();
    }
    setIsOnline(true);
}

void Tray::waitForExchange()
{
    if (!m_exchangeBusy.load())
        return;
    const Config *config = objectRegistry.config;
    const qint64 limit = (config ? config->trayExchangeTimeOut() : 0) + 5000;
    // The exchange's end is made on this tray's thread: waited for there, it is served.
    const bool own = QThread::currentThread() == thread();
    for (QDeadlineTimer deadline(limit); m_exchangeBusy.load() && !deadline.hasExpired();) {
        if (own)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            QThread::msleep(5);
    }
    if (m_exchangeBusy.load())
        qCWarning(lcX) << ioTag() << "exchange still under way as a run begins";
}

void Tray::setPending(std::optional<Ex> ex)
{
    QMutexLocker lock(&m_pendingMutex);
    m_pending = std::move(ex);
}

std::optional<Ex> Tray::ioError()
{
    QMutexLocker lock(&m_pendingMutex);
    return m_pending;
}

QPoint Tray::exchangeOutput() const
{
    const Adlink *adlink = objectRegistry.adlink;
    return ioId() == IOIDTRAYM ? adlink->ioScreenSensor() : adlink->ioTrayAExchg();
}

QPoint Tray::readyInput() const
{
    const Adlink *adlink = objectRegistry.adlink;
    return ioId() == IOIDTRAYM ? adlink->ioTrayMReady() : adlink->ioTrayAReady();
}

void Tray::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || ioId() == IOIDTRAYNG) {
        Io::timerEvent(event);
        return;
    }
    Adlink *adlink = objectRegistry.adlink;
    if (!adlink)
        return;
    try {
        setIsOnline(adlink->getDi(readyInput()));
        m_pollFailing = false;
    } catch (...) {
        // isOnline keeps the last reading; a card that keeps failing opens the error
        // window once, not every second.
        if (!m_pollFailing && objectRegistry.xray)
            xrayReportCurrentException(Q_FUNC_INFO, __FILE__, __LINE__);
        else
            qCWarning(lcX) << ioTag() << "ready input still unreadable";
        m_pollFailing = true;
    }
}
