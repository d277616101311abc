// Run start and session.
#include "AutoProg.h"

#include "RunRecords.h"
#include "RunStart.h"
#include "SocketVisionCheck.h"
#include "core/EnterLeaveGuard.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Adapter.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Nozzle.h"
#include "media/Tray.h"
#include "vision/XImage.h"

#include <QJsonArray>

namespace {

XImage *hub()
{
    auto *vision = dynamic_cast<XImage *>(objectRegistry.imageVision);
    if (!vision)
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("no vision hub"));
    return vision;
}

bool busy(const Device *device)
{
    const Device::DEVICE_STATUS status = device->deviceStatus();
    return status == Device::DEVICE_EMPTYCHECKING || status == Device::DEVICE_RUNNING;
}

} // namespace

std::optional<RunStart::Mode> AutoProg::startMode() const
{
    return m_mode == Clearing ? RunStart::Mode::Clearing : RunStart::Mode::Production;
}

void AutoProg::_start()
{
    EntryRaiiObject_dyn trace(QString::fromLatin1(Q_FUNC_INFO));
    XRAY_CATCH(RunRecords::get().deferSyncs());
    // What this run ends with, however early it ends: the note of the parts left says by
    // it what frees them, never what an earlier run ended with.
    m_endedWith = Exx::EX_GENERIC;
    // Asked again: the machine may have changed between the answer and the run.
    if (const QString why = startRefusal(); !why.isEmpty())
        EX_THROW(Exx::EX_GENERIC, why);
    deviceQueue = deviceList;
    // Each exit action runs even when the one before it failed: a failed exchange
    // request must not cost the run its counters. A session's start that stops the run (an
    // exchange refused over a held pocket) ends it as its passes would.
    EnterLeaveGuard session(
        [this] {
            try {
                _beginSession();
            } catch (const Ex &ex) {
                m_endedWith = ex.error();
                throw;
            }
        },
        [this] {
            XRAY_CATCH(_delayExchange());
            _endSession();
        });
    // What the start wrote reaches the disk in one sync, before anything moves.
    RunRecords::get().settle();
    EnterLeaveGuard scene([] { hub()->setSnrName(Snrr::SNR_NONE); },
                          [] {
                              XRAY_CATCH(wait_device_vision_jobs());
                              XRAY_CATCH(hub()->ioWait());
                              hub()->setSnrName(Snrr::SNR_NONE);
                          });
    m_endedWith = Exx::EX_NONERROR;
    try {
        _liftNozzles();
        _startChecks();
        _swing();
    } catch (const Ex &ex) {
        m_endedWith = ex.error();
        if (m_mode == Clearing && ex.error() == Exx::EX_AUTO_CLEARING_DONE) {
            RunRecords::get().clearLeftBehind();
            _releaseChecked();
        }
        throw;
    }
}

// The operator was told to check the nozzles and sockets a move may have reached, and
// a clearing is run once they are: they are free again. A medium's cell stays out of use
// until the medium is reset, as no run ever looks into it again.
void AutoProg::_releaseChecked()
{
    for (Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->payloadId() == Holder::Unavailable)
            nozzle->setPayloadId(Holder::Free);
    for (Device *unit : std::as_const(deviceList))
        for (Socket *socket : unit->socketList())
            if (socket->payloadId() == Holder::Unavailable)
                socket->setPayloadId(Holder::Free);
    RunRecords::get().checkpoint();
}

// A halt leaves the nozzles where it found them, one perhaps down in a pocket or a
// socket, and the gantry refuses to travel with a nozzle down: the run lifts them first.
// All at once, as a pick does; nozzles already at the top are not moved.
void AutoProg::_liftNozzles()
{
    Adlink *adlink = objectRegistry.adlink;
    if (!adlink)
        return;
    QList<Nozzle *> lowered;
    QStringList tags;
    for (Nozzle *nozzle : std::as_const(nozzleList)) {
        const qint32 axis = nozzle->axisZ();
        if (adlink->axisCmd(axis) != 0 || adlink->axesPos({axis}).value(0) != 0) {
            lowered << nozzle;
            tags << nozzle->nozzleTag();
        }
    }
    if (lowered.isEmpty())
        return;
    qCWarning(lcX).noquote()
        << QStringLiteral("lifting nozzles left down: %1").arg(tags.join(QLatin1Char(' ')));
    for (Nozzle *nozzle : std::as_const(lowered))
        nozzle->zUp();
    for (Nozzle *nozzle : std::as_const(lowered))
        nozzle->zWait();
}

void AutoProg::_startChecks()
{
    Option &option = *objectRegistry.option;
    // A tray's presence input and TrayX on one side only are the start refusal's, asked
    // before the start is acknowledged and again as the run began.
    const int input = option.ioInput();
    const int output = option.ioOutput();
    auto *trayA = dynamic_cast<Tray *>(objectRegistry.trayA);
    auto *trayM = dynamic_cast<Tray *>(objectRegistry.trayM);
    if ((input == Io::IOTRAYX || output == Io::IOTRAYX) && trayA && trayM && !trayA->isCurrent() &&
        !trayM->isCurrent()) {
        trayM->setIsCurrent(true);
        qCWarning(lcX) << "set active tray to TrayM.";
    }

    // The adapters first: a unit's empty check leaves it busy, and a busy unit is passed
    // over, so asked after the empty checks had begun, the units in use would never be.
    // Each unit the check covers is asked for its adapter now (its record was dropped as
    // the session began); one busy from before the start is passed over.
    if (option.isAdapterMatchChecked()) {
        for (Device *device : std::as_const(deviceList)) {
            if ((!device->isUsed() && option.isAdapterMatchUsed()) || busy(device) ||
                device->adpaterMatched())
                continue;
            EX_THROW(Exx::EX_GENERIC, tr("Adapter on programmer (%01) is unmatched.").arg(device->ioName()));
        }
    }
    if (option.emptySocketCheck()) {
        for (Device *device : std::as_const(deviceList))
            if (device->isUsed() && !busy(device))
                device->siteIsEmpty();
    }
    // A unit whose electrical check started above is busy now and is passed over.
    if (option.emptyVisualCheck()) {
        for (Device *device : std::as_const(deviceList))
            if (device->isUsed() && !busy(device))
                f_do_socket_vision_check(f_get_sockets_to_do_empty_check_on(device));
    }
}

void AutoProg::_beginSession()
{
    // The run's exit only ends a session that began whole, so a step that fails here
    // ends what already began: a scope left begun would keep its timer counting, and
    // the next run would start a second one beside it.
    QList<std::function<void()>> begun;
    try {
        for (Io *io : ioList()) {
            if (!io->hasRole())
                continue;
            io->sessionBegin();
            begun.prepend([io] { io->sessionEnd(); });
        }
        for (Device *device : std::as_const(deviceList)) {
            device->sessionBegin();
            begun.prepend([device] { device->sessionEnd(); });
        }
        RunRecords &records = RunRecords::get();
        for (const RunRecords::Scope scope : RunRecords::scopes) {
            records.sessionBegin(scope);
            begun.prepend([&records, scope] { records.sessionEnd(scope); });
        }
        _finishExchange();
    } catch (...) {
        for (const std::function<void()> &end : std::as_const(begun))
            XRAY_CATCH(end());
        throw;
    }
}

QJsonObject AutoProg::_takeSessionCounters()
{
    QJsonObject record;
    for (Device *device : std::as_const(deviceList)) {
        const Adapter *adapter = device->adapter();
        QJsonArray pass;
        QJsonArray fail;
        QJsonArray redo;
        for (Socket *socket : device->ioCells()) {
            pass.append(socket->sessPass());
            fail.append(socket->sessFail());
            redo.append(socket->redoCount());
            socket->setSessPass(0);
            socket->setSessFail(0);
            socket->setRedoCount(0);
        }
        record.insert(device->ioTag(), QJsonObject{{QStringLiteral("adapter"),
                                                    adapter ? adapter->adapterId() : QStringLiteral("empty")},
                                                   {QStringLiteral("pass"), pass},
                                                   {QStringLiteral("fail"), fail},
                                                   {QStringLiteral("redo"), redo}});
    }
    return record;
}

void AutoProg::_endSession()
{
    XRAY_CATCH(RunRecords::get().deferSyncs());
    // Every step runs whatever the one before did: the counters and the parcels are
    // what the run leaves behind.
    for (Io *io : ioList())
        if (io->hasRole())
            XRAY_CATCH(io->sessionEnd());
    for (Device *device : std::as_const(deviceList))
        XRAY_CATCH(device->sessionEnd());
    const QJsonObject counters = _takeSessionCounters();
    RunRecords *records = nullptr;
    XRAY_CATCH(records = &RunRecords::get());
    if (!records)
        return;
    for (const RunRecords::Scope scope : RunRecords::scopes)
        XRAY_CATCH(records->setCounter(scope, counters));
    for (const RunRecords::Scope scope : RunRecords::scopes)
        XRAY_CATCH(records->sessionEnd(scope));
    XRAY_CATCH(records->vacuum());
}
