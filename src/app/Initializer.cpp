#include "Initializer.h"

#include "auto/MediumExchange.h"
#include "core/ActiveObject.h"
#include "core/ChangeGate.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/MachineSnapshot.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/ThreadHop.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Io.h"
#include "media/MediaRoles.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "remote/MediaGate.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QStandardPaths>
#include <QThread>

#include <exception>

namespace {

// One component's wait: whatever it throws is logged as a warning and the next one is
// waited for all the same.
template <typename Wait> void waitGuarded(const QString &who, Wait wait)
{
    try {
        wait();
    } catch (const Ex &ex) {
        qCWarning(lcX).noquote() << who << "exception found" << ex.code() << ex.brief();
    } catch (const std::exception &ex) {
        qCWarning(lcX).noquote() << who << "exception found" << ex.what();
    } catch (...) {
        qCWarning(lcX).noquote() << who << "exception found";
    }
}

// The halt flag is up for the guarded steps and down afterwards, whatever they did and
// whatever it was before.
class HaltFlag {
public:
    HaltFlag() { set(true); }
    ~HaltFlag() { set(false); }
    HaltFlag(const HaltFlag &) = delete;
    HaltFlag &operator=(const HaltFlag &) = delete;

private:
    static void set(bool on)
    {
        if (objectRegistry.activeObject)
            objectRegistry.activeObject->setIsHalting(on);
    }
};

} // namespace

Initializer::Initializer(const QString &libraryFolder, QObject *parent)
    : QObject(parent), m_plugin(new QProcess), m_libraryFolder(libraryFolder),
      m_snapshotPath(QDir(libraryFolder).filePath(QStringLiteral("any.json")))
{
    connect(m_plugin, &QProcess::errorOccurred, this, &Initializer::onErrorOccurred);
    connect(m_plugin, &QProcess::finished, this,
            qOverload<int, QProcess::ExitStatus>(&Initializer::onFinished));
    connect(m_plugin, &QProcess::readyReadStandardError, this, &Initializer::onReadyReadStandardError);
    connect(m_plugin, &QProcess::readyReadStandardOutput, this, &Initializer::onReadyReadStandardOutput);
    connect(m_plugin, &QProcess::started, this, &Initializer::onStarted);
    connect(m_plugin, &QProcess::stateChanged, this, &Initializer::onStateChanged);
    // Soon enough that a kill a moment after a change keeps it; late enough that a burst
    // of changes (a whole page of options) is one store.
    m_storeSoon.setSingleShot(true);
    m_storeSoon.setInterval(300);
    connect(&m_storeSoon, &QTimer::timeout, this, [this] { XRAY_CATCH(storeChanges(false)); });
    connect(this, &Initializer::newIoConfig, this, &Initializer::onNewIoConfig, Qt::BlockingQueuedConnection);
    connect(this, &Initializer::hardReset, this, &Initializer::onHardReset, Qt::BlockingQueuedConnection);
    connect(this, &Initializer::softReset, this, &Initializer::onSoftReset, Qt::BlockingQueuedConnection);
    connect(
        this, &Initializer::setPropS, this, [this](const QJsonObject &json) { setProp(json); },
        Qt::BlockingQueuedConnection);
    connect(this, &Initializer::newProjectStarted, this, &Initializer::onNewProjectStarted,
            Qt::BlockingQueuedConnection);
    connect(this, &Initializer::newProjectFinished, this, &Initializer::onNewProjectFinished,
            Qt::BlockingQueuedConnection);
    // A machine brought up takes changes from outside until its close begins.
    ChangeGate::open();
    // A request carried over after the event loop has ended would wait forever.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(
            app, &QCoreApplication::aboutToQuit, this, [this] { m_mainLoopGone = true; },
            Qt::DirectConnection);
}

Initializer::~Initializer()
{
    // The plugin is left running: the program never stops it.
    m_plugin->disconnect(this);
    delete m_plugin;
}

QList<Initializer::Scope> Initializer::scopes()
{
    QList<Scope> list;
    const Scope all[] = {{objectRegistry.job, QStringLiteral("job")},
                         {objectRegistry.project, QStringLiteral("project")},
                         {objectRegistry.session, QStringLiteral("session")}};
    for (const Scope &entry : all)
        if (entry.scope)
            list << entry;
    return list;
}

XImage *Initializer::vision()
{
    return dynamic_cast<XImage *>(objectRegistry.imageVision);
}

void Initializer::openUi()
{
    qCInfo(lcX) << "open - ui";
    if (refusedAfterClose("open"))
        return;
    XRAY_CATCH(open(); _load());
}

void Initializer::closeUi()
{
    qCInfo(lcX) << "close - ui";
    if (refusedAfterClose("close"))
        return;
    XRAY_CATCH(_wait(); HolderCheckpoint::setSealed(true); _store(); close());
}

void Initializer::waitUi()
{
    qCInfo(lcX) << "wait - ui";
    XRAY_CATCH(_wait());
}

void Initializer::loadUi()
{
    qCInfo(lcX) << "load - ui";
    if (refusedAfterClose("load"))
        return;
    XRAY_CATCH(open(); _load());
}

void Initializer::storeUi()
{
    qCInfo(lcX) << "store - ui";
    if (refusedAfterClose("store"))
        return;
    XRAY_CATCH(_wait(); _store());
}

void Initializer::syncUi()
{
    qCInfo(lcX) << "sync - ui";
    if (refusedAfterClose("sync"))
        return;
    HaltFlag halt;
    XRAY_CATCH(_wait(); _store());
}

// Each reset is stored after it as well as before: a crash right after it brings back
// what it left, not what it took away.
void Initializer::ioResetUi()
{
    qCInfo(lcX) << "ioReset - ui";
    if (refusedAfterClose("soft reset"))
        return;
    HaltFlag halt;
    XRAY_CATCH(_wait(); _store(); _softReset(); _store());
}

void Initializer::hardResetUi()
{
    qCInfo(lcX) << "hardReset - ui";
    if (refusedAfterClose("hard reset"))
        return;
    HaltFlag halt;
    XRAY_CATCH(_wait(); _store(); _hardReset(); _newIo(); _store());
}

void Initializer::newIoUi()
{
    qCInfo(lcX) << "newIo - ui";
    XRAY_CATCH(_newIo());
}

QString Initializer::placeName(const QString &tag) const
{
    return HolderCheckpoint::screenName(tag);
}

QString Initializer::mediaRefusal(const QJsonObject &sections) const
{
    // A change that could not be judged is not written.
    QString refusal = tr("The media could not be checked; nothing is changed.");
    XRAY_CATCH(refusal = MediaGate::operatorRefusal(sections));
    return refusal;
}

QString Initializer::rolesRefusal(int input, int output, int aux, int ng) const
{
    return MediaRoles::refusal({input, output, aux, ng}, MediaRoles::Words::Operator);
}

bool Initializer::chooseRolesUi(int input, int output, int aux, int ng)
{
    Option *option = objectRegistry.option;
    if (!option)
        return false;
    if (const QString why = rolesRefusal(input, output, aux, ng); !why.isEmpty()) {
        qCWarning(lcX).noquote() << "media roles refused:" << why;
        if (XRay *xray = objectRegistry.xray)
            xray->onErrorFound(exMake(Exx::EX_GENERIC, why,
                                      {{QStringLiteral("input"), input},
                                       {QStringLiteral("output"), output},
                                       {QStringLiteral("aux"), aux},
                                       {QStringLiteral("ng"), ng}},
                                      __FILE__, __LINE__));
        return false;
    }
    option->setIoInput(input);
    option->setIoOutput(output);
    option->setIoAux(aux);
    option->setIoNg(ng);
    newIoUi();
    return true;
}

void Initializer::initUi()
{
    qCInfo(lcX) << "init - ui";
    emit initBegin();
    XRAY_CATCH(init());
    emit initEnd();
}

void Initializer::uninitUi()
{
    qCInfo(lcX) << "uninit - ui";
    // From here a change from outside is refused whole; one already being applied is
    // applied and stored first (its own store, before the close's).
    ChangeGate::shut([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); },
                     QDeadlineTimer(changesCloseMs));
    emit uninitBegin();
    // A failing wait still lets the snapshot be stored and the components be closed.
    XRAY_CATCH(_wait());
    XRAY_CATCH(uninit());
    emit uninitEnd();
    QCoreApplication::processEvents();
}

bool Initializer::hopped(void (Initializer::*request)(), const char *what)
{
    if (QThread::currentThread() == thread())
        return false;
    if (m_mainLoopGone.load() || m_closed.load()) {
        qCWarning(lcX) << "machine closed:" << what << "refused";
        return true;
    }
    // Blocking-queued to this object's own slot, which then runs here.
    emit(this->*request)();
    return true;
}

bool Initializer::refusedAfterClose(const char *what) const
{
    if (!m_closed.load())
        return false;
    qCWarning(lcX) << "machine closed:" << what << "refused";
    return true;
}

void Initializer::onNewIoConfig()
{
    if (hopped(&Initializer::newIoConfig, "new I/O configuration"))
        return;
    _newIo();
}

QString Initializer::resetHard()
{
    // A reset refused because the machine is closed has nothing to say here.
    m_resetRefusal.clear();
    onHardReset();
    return m_resetRefusal;
}

QString Initializer::resetSoft()
{
    m_resetRefusal.clear();
    onSoftReset();
    return m_resetRefusal;
}

bool Initializer::refusedWhileBusy(const char *what)
{
    const std::optional<int> busy = machineBusyId();
    m_resetRefusal = busy ? machineBusyText(*busy) : QString();
    if (busy)
        qCWarning(lcX).noquote() << what << "refused:" << m_resetRefusal;
    return busy.has_value();
}

// Nobody halts the run here, unlike the window's reset: one that goes on past the wait
// would go on with the media, sockets and counts the reset took from under it.
void Initializer::onHardReset()
{
    if (hopped(&Initializer::hardReset, "hard reset"))
        return;
    m_resetRefusal.clear();
    if (refusedAfterClose("hard reset"))
        return;
    XRAY_CATCH(_wait(); if (!refusedWhileBusy("hard reset")) {
        _store();
        _hardReset();
        _newIo();
        _store();
    });
}

void Initializer::onSoftReset()
{
    if (hopped(&Initializer::softReset, "soft reset"))
        return;
    m_resetRefusal.clear();
    if (refusedAfterClose("soft reset"))
        return;
    XRAY_CATCH(_wait(); if (!refusedWhileBusy("soft reset")) {
        _store();
        _softReset();
        _store();
    });
}

void Initializer::init()
{
    EntryRaiiObject_dyn trace(QStringLiteral("init"));
    if (const Config *config = objectRegistry.config)
        startPlugin(config->isPluginEnabled(), config->pluginExe(), config->pluginArgs());
    QCoreApplication::processEvents();
    open();
    QCoreApplication::processEvents();
    _load();
    QCoreApplication::processEvents();
}

void Initializer::uninit()
{
    EntryRaiiObject_dyn trace(QStringLiteral("uninit"));
    QCoreApplication::processEvents();
    // A part's record still being written goes into the snapshot whole, and a part
    // whose count waited for its row is counted, so the snapshot's counts hold it.
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        XRAY_CATCH(parcels->onRecordsThread([parcels] { parcels->settleOwed(); }));
    // Set first: a store that throws has not stored either.
    m_closeNotStored = true;
    // From here the snapshot holds every part: a delayed step of a medium or a run that
    // outlived the wait for it writes no checkpoint the next start would take for a kill.
    HolderCheckpoint::setSealed(true);
    m_closeNotStored = !_store();
    QCoreApplication::processEvents();
    close();
    m_closed = true;
}

void Initializer::open()
{
    EntryRaiiObject_dyn trace(QStringLiteral("open"));
    // Each component on its own: one that fails is reported and the others still open,
    // and the snapshot is loaded after all, so a close never stores factory values
    // over it.
    for (const Scope &entry : scopes())
        XRAY_CATCH(entry.scope->ioOpen());
    for (Io *io : ioList())
        XRAY_CATCH(io->ioOpen());
    if (objectRegistry.pin3D)
        XRAY_CATCH(objectRegistry.pin3D->ioOpen());
    // The next parcel id comes from the parcel table, so no id is ever handed out twice.
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        XRAY_CATCH(parcels->ioOpen());
}

void Initializer::close()
{
    EntryRaiiObject_dyn trace(QStringLiteral("close"));
    for (Device *device : std::as_const(deviceList))
        device->ioClose();
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->ioClose();
    for (Io *io : ioList())
        io->ioClose();
    if (objectRegistry.pin3D)
        objectRegistry.pin3D->ioClose();
    for (const Scope &entry : scopes())
        entry.scope->ioClose();
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        parcels->ioClose();
}

void Initializer::_wait()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_wait"));
    // The options, the nozzles and the head have nothing to wait for.
    for (Device *device : std::as_const(deviceList))
        waitGuarded(device->ioTag(), [device] { device->ioWait(); });
    for (Io *io : ioList())
        waitGuarded(io->ioTag(), [io] { io->ioWait(); });
    if (Io *pin3D = objectRegistry.pin3D)
        waitGuarded(QStringLiteral("Pin3D"), [pin3D] { pin3D->ioWait(); });
    if (XImage *hub = vision())
        waitGuarded(QStringLiteral("imageVision"), [hub] { hub->ioWait(); });
    for (const Scope &entry : scopes())
        waitGuarded(entry.key, [&entry] { entry.scope->ioWait(); });
    if (DataCpkModel *cpk = objectRegistry.dataCpkModel)
        waitGuarded(QStringLiteral("dataCpkModel"), [cpk] { cpk->ioWait(); });
    if (ActiveObject *active = objectRegistry.activeObject)
        waitGuarded(QStringLiteral("activeObject"), [active] { active->wait(); });
}

void Initializer::_hardReset()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_hardReset"));
    // The counts still owed go to their rows while the scopes they name are in use and
    // the holders as the snapshot before the reset has them: a kill during the reset
    // then brings back the counts the rows hold.
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        XRAY_CATCH(parcels->onRecordsThread([parcels] { parcels->settleWhatCan(); }));
    if (Option *option = objectRegistry.option) {
        option->reset();
        emit option->updated();
    }
    for (Device *device : std::as_const(deviceList))
        device->hardReset();
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->hardReset();
    for (Io *io : ioList()) {
        io->hardReset();
        MediumExchange::answerAsk(io);
    }
    if (objectRegistry.head)
        objectRegistry.head->hardReset();
    if (objectRegistry.pin3D)
        objectRegistry.pin3D->hardReset();
    if (XImage *hub = vision())
        hub->hardReset();
    for (const Scope &entry : scopes())
        entry.scope->reset();
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        parcels->ioReset();
    if (DataCpkModel *cpk = objectRegistry.dataCpkModel)
        cpk->hardReset();
}

void Initializer::_softReset()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_softReset"));
    // The options have no soft reset of their own; their listeners re-read them.
    if (Option *option = objectRegistry.option)
        emit option->updated();
    for (Device *device : std::as_const(deviceList))
        device->ioReset();
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->ioReset();
    // Reset, every medium is as its exchange would leave it: no ask of one stands.
    for (Io *io : ioList()) {
        io->ioReset();
        MediumExchange::answerAsk(io);
    }
    if (objectRegistry.pin3D)
        objectRegistry.pin3D->ioReset();
    for (const Scope &entry : scopes())
        entry.scope->ioReset();
    // The sockets and nozzles were emptied: what an interrupted run left there is the
    // operator's now.
    // A held pocket its medium's reset gave back is no longer held.
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel) {
        parcels->setLeftBehind({});
        parcels->setHeldPockets(parcels->heldPockets());
    }
}

void Initializer::_newIo()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_newIo"));
    ioTakeRoles();
}

namespace {

template <typename Enum> QByteArray nameOf(Enum value)
{
    return QByteArray(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

// A chunk of the plugin's output as one log line: its own line end dropped, the rest in
// the form outside text takes in the log.
QString chunkText(QByteArray chunk)
{
    while (chunk.endsWith('\n') || chunk.endsWith('\r'))
        chunk.chop(1);
    return outsideText(chunk);
}

} // namespace

void Initializer::startPlugin(bool enabled, const QString &program, const QStringList &arguments)
{
    if (!enabled)
        return;
    if (program.isEmpty()) {
        qCInfo(lcX) << "plugin enabled, but no plugin_exe is configured: no plugin started";
        return;
    }
    // A bare name is looked up on the search path, a path is taken as it stands; what is
    // started is logged as the resolved path.
    QString resolved = program.contains(QLatin1Char('/')) ? QFileInfo(program).absoluteFilePath()
                                                          : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty())
        resolved = program;
    m_plugin->setProgram(resolved);
    m_plugin->setArguments(arguments);
    const QString command = resolved + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    m_plugin->start(QIODevice::ReadWrite);
    qCInfo(lcX).noquote() << "plugin" << outsideText(command) << m_plugin->processId();
}

void Initializer::onErrorOccurred(QProcess::ProcessError error)
{
    qCInfo(lcX).noquote() << "plugin onErrorOccurred" << nameOf(error);
}

void Initializer::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qCInfo(lcX).noquote() << "plugin onFinished" << exitCode << nameOf(exitStatus);
}

void Initializer::onReadyReadStandardError()
{
    // Each chunk as it comes, in the form outside text takes in the log.
    qCInfo(lcX).noquote() << "plugin onReadyReadStandardError" << chunkText(m_plugin->readAllStandardError());
}

void Initializer::onReadyReadStandardOutput()
{
    qCInfo(lcX).noquote() << chunkText(m_plugin->readAllStandardOutput());
}

void Initializer::onStarted()
{
    qCInfo(lcX) << "plugin started";
}

void Initializer::onStateChanged(QProcess::ProcessState newState)
{
    qCInfo(lcX).noquote() << "plugin onStateChanged" << nameOf(newState);
}

void Initializer::scheduleStore()
{
    // Not restarted by a later change: a stream of changes is stored as it goes.
    if (!m_closed.load() && !m_storeSoon.isActive())
        m_storeSoon.start();
}

QString Initializer::storeChanges(bool answered)
{
    EntryRaiiObject_dyn trace(QStringLiteral("storeChanges"));
    if (m_closed.load())
        return QStringLiteral("machine closed");
    // This store takes every change made so far: one still to come is another's.
    m_storeSoon.stop();
    // A snapshot kept for the operator is said so in the log at the close, not at every
    // change; a client whose change it keeps from the file is told.
    if (!m_snapshotOwned.load() && QFileInfo::exists(m_snapshotPath))
        return QStringLiteral("snapshot not stored: %1 was not loaded; the file on disk is kept as it is")
            .arg(m_snapshotPath);
    // A move under way whose record never came is kept in the checkpoint until the
    // close settles it: a kill meanwhile still names both of its places.
    bool stored = false;
    m_storeFailure = QStringLiteral("snapshot not stored: the store failed");
    const bool keepCheckpoint = machineBusyId().has_value() || HolderCheckpoint::hasUnresolved();
    XRAY_CATCH(stored = _store(!keepCheckpoint));
    // A checkpoint the store kept (a run under way, a move whose record never came) is
    // what a restart reads the scopes from: it names those the snapshot now holds, on the
    // disk before a change is answered, whether the run's start defers its syncs or not. A
    // row written and not yet synced (a move's record) does not do for an answer; a store
    // nobody waits for leaves it to the next move's sync.
    if (stored && keepCheckpoint &&
        !HolderCheckpoint::namesScopes(answered ? HolderCheckpoint::AsSynced : HolderCheckpoint::AsWritten))
        if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
            XRAY_CATCH(parcels->onRecordsThread([] {
                const Databases::SyncedCommits synced;
                HolderCheckpoint::keepScopes();
            }));
    return stored ? QString() : m_storeFailure;
}

QString Initializer::storeChangeUi()
{
    return storeConfirmed(true);
}

QString Initializer::storeConfirmed(bool changed)
{
    if (QThread::currentThread() != thread()) {
        if (m_mainLoopGone.load() || m_closed.load())
            return QStringLiteral("machine closed");
        QString notStored = QStringLiteral("machine closed");
        ThreadHop::run(
            this, [&] { notStored = storeConfirmed(changed); }, QDeadlineTimer(QDeadlineTimer::Forever),
            [this] { return m_mainLoopGone.load(); });
        return notStored;
    }
    if (refusedAfterClose("confirmed store"))
        return QStringLiteral("machine closed");
    // A change the file has not taken yet is stored with the next confirmation, even one
    // that changes nothing: a client repeating a request it was told failed is told the truth.
    if (!changed && !m_storeOwed)
        return {};
    return storeChanges(true);
}

void Initializer::watchChanges()
{
    if (std::exchange(m_watching, true))
        return;
    // Every section's own change signal: what a window or a route confirms is stored
    // within a moment, not at the close that a kill never reaches.
    XRAY_CATCH(MachineSnapshot::get().watch(this, [this] { scheduleStore(); }));
}
