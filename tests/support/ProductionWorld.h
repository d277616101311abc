#pragma once

// The whole simulated machine set up for production runs: simulated cameras cutting
// their frames from a synthetic picture, the card simulator at a chosen time scale, the
// programmer-unit simulator on a loopback port, the real sessions.db, and TrayM as the
// one tray parts come from and go back to. One per executable, built after the
// application object.

#include "MachineWorld.h"
#include "SyntheticImages.h"
#include "auto/Auto.h"
#include "card/Shim.h"
#include "driver/Adlink.h"
#include "device/Device.h"
#include "device/Nymra.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Io.h"
#include "media/Tray.h"
#include "records/Job.h"
#include "records/Project.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

class ProductionWorld {
public:
    // shimmedRatio 1 moves the simulated axes at their real speed; folder, when given,
    // keeps the machine's files for a later process.
    explicit ProductionWorld(double shimmedRatio, const QString &folder = QString())
    {
        // The cameras look their pictures up in the working directory.
        QDir::setCurrent(pictures.path());
        qputenv("tovra_lower_camera_id", "e2e_lower");
        qputenv("tovra_upper_camera_id", "e2e_upper");
        qputenv("tovra_shimmed_ratio", QByteArray::number(shimmedRatio));
        synthetic::toQImage(synthetic::texture(2400, 2000, 31))
            .save(QStringLiteral("e2e_lower.jpeg"), "JPEG");
        synthetic::toQImage(synthetic::blocks(2400, 2000, 24, 32))
            .save(QStringLiteral("e2e_upper.jpeg"), "JPEG");
        machine = std::make_unique<MachineWorld>(folder);
        // The operator homes the machine before production.
        if (objectRegistry.adlink->probeAll() != 0)
            qFatal("homing failed");
        // A project's row needs its name.
        objectRegistry.project->setName(QStringLiteral("E2E project"));
        startUnits();
        machine->initializer->openUi();
    }

    ~ProductionWorld()
    {
        objectRegistry.activeObject->setIsHalting(true);
        // The simulator's mechanism workers register with the machine objects: they end
        // before those go.
        shimPool().waitForDone(30000);
        units.reset();
        machine.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    // The programmer-unit simulator, every answer a success after a short wait.
    void startUnits(double programSeconds = 0.05)
    {
        units = std::make_unique<Nymra>(quint16(0));
        for (const char *ratio :
             {"opinfoRatio", "emptyRatio", "readyToRunRatio", "mountedAdapterCheckPassRatio"})
            units->setProperty(ratio, 1.0);
        units->setWait(programSeconds);
        units->setEmptyWait(0.01);
        units->setReadyToRunWait(0.01);
        units->setBuggyWait(0.01);
        Option &option = *objectRegistry.option;
        option.setProgHost(QStringLiteral("127.0.0.1"));
        option.setProgPort(units->serverPort());
    }
    // No programmer answers any more: its port is closed.
    void stopUnits() { units.reset(); }

    // A production run of a job of qty parts from a full TrayM back into it.
    void prepare(const QString &job, int qty)
    {
        ActiveObject &active = *objectRegistry.activeObject;
        active.setIsHalting(false);
        active.setIsStopping(false);
        Option &option = *objectRegistry.option;
        option.setIoInput(Io::IOTRAYM);
        option.setIoOutput(Io::IOTRAYM);
        option.setIsAutoTray(false);
        // The media take their roles from the options, as when the operator applies them.
        machine->initializer->newIoUi();
        option.setAutoUseJobQty(true);
        option.setAutoUseProjectQty(false);
        option.setAutoUseSessionQty(false);
        option.setIsAdapterMatchChecked(false);
        // The socket checks by camera and the on-the-fly correction need taught
        // templates; the synthetic picture serves the cameras' frames only.
        option.setAutoCvForInpick(false);
        option.setEmptyVisualCheck(false);
        option.setEmptySocketCheck(true);
        option.setAutoOutputRetryInterval(50);
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->setIsUsed(true);
        // The first four units: the untaught default places of the others lie beyond the
        // simulated gantry's travel.
        for (Device *device : std::as_const(deviceList))
            device->setIsUsed(device->deviceIndex() < 4);
        auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
        trayM->setIsUsed(true);
        trayM->setIsCurrent(true);
        trayM->setPickCell(QPoint(1, 1));
        objectRegistry.job->newConfUi(job, qty, false);
    }

    // Starts the mode and serves this thread's events until it has ended; the error
    // it ended with, or none.
    Ex run(Auto *mode, int limitMs, const std::function<void()> &meanwhile = {})
    {
        ActiveObject &active = *objectRegistry.activeObject;
        QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
        if (mode->tryStart() != 0)
            return exMake(Exx::EX_AUTO_LOGIC, QStringLiteral("start refused"), {}, __FILE__, __LINE__);
        QDeadlineTimer limit(limitMs);
        bool ended = false;
        while (!limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (meanwhile)
                meanwhile();
            if (active.activeId() == ActiveObject::ACT_ERROR) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            // A run that overstays is halted, so the next test finds the machine idle.
            active.setIsHalting(true);
            QDeadlineTimer grace(30000);
            while (active.activeId() != ActiveObject::ACT_ERROR && !grace.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            active.setIsHalting(false);
            return exMake(Exx::EX_AUTO_LOGIC, QStringLiteral("run overstayed"), {}, __FILE__, __LINE__);
        }
        QCoreApplication::processEvents();
        return found.isEmpty() ? Ex() : found.last().first().value<Ex>();
    }

    QStringList column(const QString &statement) const { return machine->sessions.column(statement); }

    QTemporaryDir pictures;
    std::unique_ptr<MachineWorld> machine;
    std::unique_ptr<Nymra> units;
};
