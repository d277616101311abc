#include "MachineGraph.h"

#include "app/CardBringUp.h"
#include "app/NamedThreads.h"
#include "auto/AutoAny.h"
#include "auto/AutoAudit.h"
#include "auto/AutoConv.h"
#include "auto/AutoProg.h"
#include "auto/AutoReload.h"
#include "auto/AutoTest.h"
#include "auto/AutoVision.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/QmlEdge.h"
#include "core/XRay.h"
#include "device/Dev.h"
#include "device/Device.h"
#include "device/DeviceTypes.h"
#include "driver/Adlink.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "head/Peripherals.h"
#include "media/Conv.h"
#include "media/Cell.h"
#include "media/Pin3D.h"
#include "media/PocketWatch.h"
#include "media/Pin3Do.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/ScopeRecords.h"
#include "records/Session.h"
#include "records/SnapshotService.h"
#include "remote/Daemon.h"
#include "remote/Ws.h"
#include "vision/Camera.h"
#include "vision/Cv.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <QThread>
#include <QThreadPool>

int MachineGraph::build()
{
    // The machine objects are never deleted: a worker that outlives its thread's wait at
    // shut-down may still reach them through objectRegistry.
    if (!createDriver())
        return -1;
    createRemote();
    if (!createVision())
        return 2;
    createUnits();
    createRecords();
    createHead();
    createMedia();
    createModels();
    createModes();
    return 0;
}

bool MachineGraph::createDriver()
{
    m_adlink = CardBringUp::startDriver();
    return m_adlink != nullptr;
}

void MachineGraph::createRemote()
{
    // The HTTP server serves on threadDaemon, the push server here on the user-interface
    // thread.
    auto *daemon = new QmlEdge<Daemon>;
    m_daemon = daemon;
    QThread *threadDaemon = m_threads.thread(NamedThreads::Daemon);
    QObject::connect(threadDaemon, &QThread::started, daemon, &Daemon::start);
    QObject::connect(threadDaemon, &QThread::finished, daemon, &Daemon::stop);
    daemon->moveToThread(threadDaemon);
    objectRegistry.ws = new Ws;
}

bool MachineGraph::createVision()
{
    Config &config = *objectRegistry.config;
    // Each camera opens and closes its device on its own thread and goes with it.
    const auto makeCamera = [this](const QString &use, const QString &id, QPoint light,
                                   NamedThreads::Id where) {
        Camera *camera = Camera::create(use, id, light);
        if (!camera)
            return camera;
        QThread *thread = m_threads.thread(where);
        QObject::connect(thread, &QThread::started, camera, &Camera::onCameraInit, Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, camera, &Camera::onCameraUninit, Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, camera, &QObject::deleteLater, Qt::DirectConnection);
        camera->moveToThread(thread);
        return camera;
    };
    Camera *cameraUpper = makeCamera(config.cameraUpperUse(), config.upperCameraId(),
                                     m_adlink->ioUpperCamLighting(), NamedThreads::CameraUpper);
    Camera *cameraLower = makeCamera(config.cameraLowerUse(), config.lowerCameraId(),
                                     m_adlink->ioLowerCamLighting(), NamedThreads::CameraLower);
    if (!cameraUpper || !cameraLower)
        return false;
    objectRegistry.cameraUpper = cameraUpper;
    objectRegistry.cameraLower = cameraLower;
    // One matcher per template name, of the class the group "cv" chooses; they stay on
    // this thread and go once threadCv has ended.
    m_matchers = Cv::createAll(config);
    // The 72 programmer-unit clients live on threadDev and follow the options.
    devTablesCreate(m_threads.thread(NamedThreads::Dev));
    // The vision hub lives on this thread; QML knows it as "UiImageVision" and as the
    // image provider "x" once the engine is made.
    objectRegistry.imageVision = new QmlEdge<XImage>(cameraUpper, cameraLower, m_matchers);
    return true;
}

void MachineGraph::createUnits()
{
    // The lights, the tower light, the door, the emergency flag and the socket clamps.
    peripheralsCreate(m_adlink);
    // The programmer units, after their clamps; each reads the project's socket count
    // on every look at its working sockets.
    Device::setProjectSizeReader([] { return objectRegistry.project->size(); });
    deviceListCreate();
}

void MachineGraph::createRecords()
{
    // The production scopes live on this thread; a part's count is written with its
    // record on threadRecords, each thread through its own connection to sessions.db.
    objectRegistry.project = new QmlEdge<Project>;
    objectRegistry.job = new QmlEdge<Job>;
    objectRegistry.session = new QmlEdge<Session>;
    objectRegistry.conv = new QmlEdge<Conv>;
    // The runs reach the scopes and the parcel store above them through these.
    ScopeRecords::installForRuns();
    // The machine snapshot's sections, for the life cycle and the remote interface.
    SnapshotService::install();
    // A new project mode changes the working sockets: every unit is soft-reset.
    for (Device *unit : std::as_const(deviceList))
        QObject::connect(objectRegistry.project, &Project::unitsResetRequested, unit, &Device::ioReset);
}

void MachineGraph::createHead()
{
    // The nozzles bind the driver's moves; the head comes after them.
    nozzleListCreate();
    objectRegistry.head = new QmlEdge<Head>;
}

void MachineGraph::createMedia()
{
    // The three trays, for the life of the program; their grids are built at the open.
    objectRegistry.trayA = new QmlEdge<Tray>(QStringLiteral("TrayA"), QObject::tr("TrayA"));
    objectRegistry.trayM = new QmlEdge<Tray>(QStringLiteral("TrayM"), QObject::tr("TrayM"));
    objectRegistry.trayNG = new QmlEdge<Tray>(QStringLiteral("TrayNG"), QObject::tr("TrayNG"));
    // The feeders; the reel feeders step through their own outputs of the 8-axis card.
    objectRegistry.tubeIn = new QmlEdge<TubeIn>;
    objectRegistry.tubeOut = new QmlEdge<TubeOut>;
    objectRegistry.reelIn1 = new QmlEdge<ReelIn>(0, m_adlink->ioReelIn1Step());
    objectRegistry.reelIn2 = new QmlEdge<ReelIn>(1, m_adlink->ioReelIn2Step());
    objectRegistry.reelOut = new QmlEdge<ReelOut>(m_adlink->ioTrayMReady(), m_adlink->ioReelOutStart(),
                                                  m_adlink->ioReelOutReady());
    // The 3D pin station; its client talks to the service on a thread of its own, which
    // runs only when the station is fitted. It is never restarted.
    auto *pin3D = new QmlEdge<Pin3D>;
    objectRegistry.pin3D = pin3D;
    m_pin3dThread = new QThread;
    m_pin3dThread->setObjectName(QStringLiteral("threadPin3D"));
    pin3D->wire(new Pin3Do, m_pin3dThread, objectRegistry.option);
    if (objectRegistry.config->isPin3DEnabled())
        m_pin3dThread->start();
}

void MachineGraph::createModels()
{
    // The parcel store and the repeatability sampler live on this thread; the store's
    // records are kept on threadRecords, so a run does not wait for the interface.
    auto *dataParcelsModel = new QmlEdge<DataParcelsModel>;
    dataParcelsModel->setRecordsThread(m_threads.thread(NamedThreads::Records));
    objectRegistry.dataParcelsModel = dataParcelsModel;
    objectRegistry.parcelLookup = dataParcelsModel;
    // The media ask the store which pockets are held, and tell it when where parts are
    // changes outside the moves (an exchange, a reset, the operator's start pocket): kept
    // as a move's record keeps it, before the medium goes on on whatever thread made the
    // change (a run's reset at its start included), so a kill after it finds it.
    PocketWatch::install(
        [dataParcelsModel](const Cell *cell) {
            return dataParcelsModel->heldPockets().contains(cell->cellLongTag());
        },
        [] { HolderCheckpoint::keepChange(); });
    objectRegistry.dataCpkModel = new QmlEdge<DataCpkModel>;
}

void MachineGraph::createModes()
{
    // Each automatic mode runs on a thread of its own.
    const auto place = [this](Auto *mode, NamedThreads::Id where) {
        mode->moveToThread(m_threads.thread(where));
        return mode;
    };
    objectRegistry.autoProg = place(new AutoProg(AutoProg::Production), NamedThreads::AutoProg);
    objectRegistry.autoConv = place(new AutoConv, NamedThreads::AutoConv);
    // The reload fetches through unit 0's conf client and hands the project over to the
    // scope made above.
    objectRegistry.autoReload = place(new AutoReload(objectRegistry.project), NamedThreads::AutoReload);
    // The self-check and the self-test hand themselves to their scripts, whose calls go
    // through the edge; their report lines go to the error sink's tool windows.
    auto *autoAudit = new QmlEdge<AutoAudit>;
    auto *autoTest = new QmlEdge<AutoTest>;
    QObject::connect(autoAudit, &AutoAudit::info, objectRegistry.xray, &XRay::newInfo);
    QObject::connect(autoTest, &AutoTest::info, objectRegistry.xray, &XRay::newInfo);
    objectRegistry.autoAudit = place(autoAudit, NamedThreads::AutoAudit);
    objectRegistry.autoTest = place(autoTest, NamedThreads::AutoTest);
    objectRegistry.autoClear = place(new AutoProg(AutoProg::Clearing), NamedThreads::AutoClear);
    objectRegistry.autoVision = place(new AutoVision, NamedThreads::AutoVision);
    objectRegistry.autoAny = place(new AutoAny, NamedThreads::AutoAny);
}
