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
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "vision/Cv.h"
#include "vision/XImage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

// Starts this test program again as a child with the given arguments, offscreen and
// without the info and debug log, for the cases that kill a machine and bring it back;
// extra: more of its environment.
inline void startQuietChild(QProcess &child, const QStringList &arguments,
                            const QProcessEnvironment &extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("x.info=false\nx.debug=false"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(extra);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), arguments);
}

// What follows prefix on the first of a child's lines that begins with it; "<no prefix>"
// where none does, so that a comparison's failure names what the child never said.
inline QString lineOf(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return QStringLiteral("<no %1>").arg(prefix);
}

// The lines a child has written whole since the last call; a line still being written
// waits in pending.
inline QStringList newLines(QProcess &child, QByteArray &pending)
{
    pending += child.readAllStandardOutput();
    const qsizetype end = pending.lastIndexOf('\n');
    if (end < 0)
        return {};
    QStringList lines;
    for (const QByteArray &line : pending.left(end).split('\n'))
        lines << QString::fromUtf8(line);
    pending.remove(0, end + 1);
    return lines;
}

// Every thread's stack of a child that hangs, for the failure's report; empty without a
// debugger.
inline QStringList stacksOf(qint64 pid)
{
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(QStringLiteral("gdb"),
                   {QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    if (!debugger.waitForFinished(120000))
        return {};
    return QString::fromUtf8(debugger.readAll()).split(QLatin1Char('\n'));
}

// A part's record, made as a run makes it: on a thread of its own while this one serves
// the store's events.
inline int newRecord()
{
    int id = 0;
    std::unique_ptr<QThread> worker(
        QThread::create([&id] { id = objectRegistry.dataParcelsModel->newParcel(); }));
    worker->start();
    while (!worker->wait(1))
        QCoreApplication::processEvents();
    return id;
}

class ProductionWorld {
public:
    // shimmedRatio 1 moves the simulated axes at their real speed. A builder makes the
    // machine in its own fixture (the operator's interface over it) and brings it up; the
    // machine stays that fixture's. Without one the machine is this fixture's own, in the
    // data folder given (MachineWorld) or a temporary one, with extraIni in its config.ini.
    explicit ProductionWorld(double shimmedRatio, const std::function<MachineWorld *()> &builder = {},
                             const QString &folder = {}, const QByteArray &extraIni = {})
        // A killed child leaves its pictures in the folder its parent removes.
        : pictures(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/production-pictures-XXXXXX")
                                    : folder + QStringLiteral("/pictures-XXXXXX"))
    {
        // The cameras look their pictures up in the working directory.
        QDir::setCurrent(pictures.path());
        qputenv("tovra_lower_camera_id", "e2e_lower");
        qputenv("tovra_upper_camera_id", "e2e_upper");
        qputenv("tovra_shimmed_ratio", QByteArray::number(shimmedRatio));
        // Best quality: the parts repeat on whole JPEG blocks, so every copy decodes alike.
        synthetic::toQImage(lowerPicture()).save(QStringLiteral("e2e_lower.jpeg"), "JPEG", 100);
        synthetic::toQImage(synthetic::blocks(2400, 2000, 24, 32))
            .save(QStringLiteral("e2e_upper.jpeg"), "JPEG");
        if (builder) {
            machine = builder();
        } else {
            ownMachine = std::make_unique<MachineWorld>(folder, extraIni);
            machine = ownMachine.get();
        }
        // The operator homes the machine before production.
        if (objectRegistry.adlink->probeAll() != 0)
            qFatal("homing failed");
        // A project's row needs its name.
        objectRegistry.project->setName(QStringLiteral("E2E project"));
        startUnits();
        if (!builder) {
            machine->initializer->openUi();
            // A snapshot an earlier start in this folder stored names that start's units.
            pointAtUnits();
        }
        teachOnTheFly();
    }

    ~ProductionWorld()
    {
        objectRegistry.activeObject->setIsHalting(true);
        // The simulator's mechanism workers register with the machine objects: they end
        // before those go.
        shimPool().waitForDone(30000);
        units.reset();
        ownMachine.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    // The simulated lower camera cuts each frame of a pass where the head stands at that
    // moment, anywhere along the pass's way between a pocket and a socket. So its picture
    // holds the same part seen from below every partPitch pixels over the head's whole
    // travel, at the pass scenes' scale: every frame shows a part near its centre, within
    // the reach of the measurement's first search (a search of the whole frame would
    // outlast the measurement's time limit on a loaded machine), and within the
    // correction limit or beyond it, where the offset is ignored.
    static constexpr double passPpmm = 4.0;
    static constexpr int partPitch = 32;
    static cv::Mat lowerPicture()
    {
        // Columns for head X from 855 mm down to -30 mm, rows for head Y from -100 mm
        // to 450 mm, and half a frame beyond.
        const int cols = ((885 * int(passPpmm) + 512) / partPitch + 1) * partPitch;
        const int rows = ((550 * int(passPpmm) + 512) / partPitch + 1) * partPitch;
        const cv::Mat part = synthetic::chip(partPitch, partPitch, partPitch / 2.0, partPitch / 2.0,
                                             partPitch * 5 / 8, partPitch * 7 / 16, 44);
        cv::Mat picture;
        cv::repeat(part, rows / partPitch, cols / partPitch, picture);
        return picture;
    }

    // What an operator sets up for the on-the-fly pass: the nozzles where the factory
    // puts them over the lower camera, and the pass's template taught from that camera's
    // picture: the window of one part.
    void teachOnTheFly()
    {
        constexpr double factoryOrdX[4] = {380, 420, 460, 500};
        for (Nozzle *nozzle : std::as_const(nozzleList))
            nozzle->setOrdX(factoryOrdX[qBound(0, nozzle->nozzleId(), 3)]);
        auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision);
        if (!hub)
            qFatal("no vision hub");
        if (partPitch / 2 >= XImage::measurementReach(passPpmm))
            qFatal("the lower picture's parts lie beyond the measurement's first search");
        const QImage picture =
            QImage(QStringLiteral("e2e_lower.jpeg")).convertToFormat(QImage::Format_Grayscale8);
        // Where the matchers put a template's centre: at its width div 2.
        const int side = partPitch * 7 / 8;
        const int centre = partPitch * 8 + partPitch / 2;
        const QImage templ = picture.copy(centre - side / 2, centre - side / 2, side, side);
        for (const Snrr::SNR scene : {Snrr::SNR_ONTHEFLY, Snrr::SNR_ONTHEFLYR}) {
            hub->snr(scene)->setPpmm(passPpmm);
            hub->snr(scene)->setTempl(templ);
            if (Cv *cv = hub->snr(scene)->cv())
                cv->setTemplate(templ);
        }
    }

    // The programmer-unit simulator, every answer a success; programming a part takes
    // programMs milliseconds.
    void startUnits(double programMs = 50)
    {
        refusingPort.reset();
        units = std::make_unique<Nymra>(quint16(0));
        for (const char *ratio :
             {"opinfoRatio", "emptyRatio", "readyToRunRatio", "mountedAdapterCheckPassRatio"})
            units->setProperty(ratio, 1.0);
        units->setWait(programMs);
        units->setEmptyWait(0.01);
        units->setReadyToRunWait(0.01);
        units->setBuggyWait(0.01);
        pointAtUnits();
    }
    void pointAtUnits()
    {
        Option &option = *objectRegistry.option;
        option.setProgHost(QStringLiteral("127.0.0.1"));
        option.setProgPort(units->serverPort());
    }
    // No programmer answers any more. The machine is sent to a port that refuses every
    // connection and stays held meanwhile: the simulator's old port, once closed, could
    // be taken by a server that another test starts and answer in the units' place.
    void stopUnits()
    {
        refusingPort = std::make_unique<QTcpSocket>();
        if (!refusingPort->bind(QHostAddress::LocalHost, 0))
            qFatal("no port to refuse connections on");
        objectRegistry.option->setProgPort(refusingPort->localPort());
        units.reset();
    }

    // A production run of a job of qty parts from a full TrayM back into it; onTheFly:
    // each part's offset measured over the lower camera on the way to its socket, as the
    // operator's default has it. Without applyRoles the media keep the roles they took
    // at start-up. Without refill TrayM keeps its pockets as they are (a machine
    // started again in the middle of a job).
    void prepare(const QString &job, int qty, bool onTheFly = true, bool applyRoles = true,
                 bool refill = true)
    {
        ActiveObject &active = *objectRegistry.activeObject;
        active.setIsHalting(false);
        active.setIsStopping(false);
        Option &option = *objectRegistry.option;
        option.setIoInput(Io::IOTRAYM);
        option.setIoOutput(Io::IOTRAYM);
        option.setIsAutoTray(false);
        // The media take their roles from the options, as when the operator applies them.
        if (applyRoles)
            machine->initializer->newIoUi();
        option.setAutoUseJobQty(true);
        option.setAutoUseProjectQty(false);
        option.setAutoUseSessionQty(false);
        option.setIsAdapterMatchChecked(false);
        option.setAutoCvForInpick(onTheFly);
        // The socket checks by camera need taught templates of the sockets.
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
        if (refill) {
            // The operator exchanges a tray the last run used up or filled: a start takes a
            // medium as exchanged only when the run asked for it.
            if (trayM->remnant() <= 0 || trayM->unoccupied() <= 0)
                trayM->ioReset();
            trayM->setPickCell(QPoint(1, 1));
        }
        objectRegistry.job->newConfUi(job, qty, false);
    }

    // Starts the mode and serves this thread's events until it has ended; the error
    // it ended with, or none.
    Ex run(Auto *mode, int limitMs, const std::function<void()> &meanwhile = {})
    {
        ActiveObject &active = *objectRegistry.activeObject;
        QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
        if (mode->tryStart() != 0) {
            const QString why = Auto::lastRefusal();
            return exMake(why.isEmpty() ? Exx::EX_AUTO_LOGIC : Exx::EX_GENERIC,
                          why.isEmpty() ? QStringLiteral("start refused") : why, {}, __FILE__, __LINE__);
        }
        // This thread sleeps until an event comes: it must not take a core from the machine
        // it serves. The run's end posts one, so it is seen at once; the look wakes it for
        // what posts none here (counters the run thread moves on) that meanwhile may watch.
        QTimer look;
        look.start(lookMs);
        QObject::connect(&active, &ActiveObject::activeIdChanged, &look, [] {});
        const auto serve = [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); };
        QDeadlineTimer limit(limitMs);
        bool ended = false;
        while (!limit.hasExpired()) {
            serve();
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
                serve();
            active.setIsHalting(false);
            return exMake(Exx::EX_AUTO_LOGIC, QStringLiteral("run overstayed"), {}, __FILE__, __LINE__);
        }
        QCoreApplication::processEvents();
        // The run's own end: the note of parts left behind comes after it.
        for (qsizetype i = found.size() - 1; i >= 0; --i) {
            const Ex ex = found.at(i).first().value<Ex>();
            if (ex.error() != Exx::EX_AUTO_PARTS_LEFT)
                return ex;
        }
        return Ex();
    }

    // How often the run loop looks at the run and calls its meanwhile when no event wakes it.
    static constexpr int lookMs = 10;

    QStringList column(const QString &statement) const { return machine->sessions.column(statement); }

    QTemporaryDir pictures;
    MachineWorld *machine = nullptr;
    std::unique_ptr<MachineWorld> ownMachine;
    std::unique_ptr<Nymra> units;
    std::unique_ptr<QTcpSocket> refusingPort;
};

// The part on nozzle whose place into pocket was cut short, as the start after such a kill
// finds it: the move under way stored, then brought back, the pocket held and the part
// waiting on its nozzle for the operator's word on it. fails: the place was into the
// reject medium, as a run records it.
inline void cutShortPlace(int part, Nozzle *nozzle, Cell *pocket, bool fails = false)
{
    nozzle->setPayload(part);
    QJsonObject move{{"part", part}, {"from", nozzle->nozzleTag()}, {"to", pocket->cellLongTag()}};
    if (fails)
        move.insert("fails", true);
    objectRegistry.dataParcelsModel->onRecordsThread(
        [&] { HolderCheckpoint::writeUnderWay(QJsonArray{move}); });
    HolderCheckpoint::recover();
}
