#include "app/AccountsBringUp.h"
#include "app/CameraBringUp.h"
#include "app/CardBringUp.h"
#include "app/CriticalBox.h"
#include "app/DatabaseBringUp.h"
#include "app/EnhancedApplication.h"
#include "app/Initializer.h"
#include "app/LogFile.h"
#include "app/LogMessageHandler.h"
#include "app/MachineGraph.h"
#include "app/NamedThreads.h"
#include "app/SingleInstanceGuard.h"
#include "app/TerminateHandler.h"
#include "app/TerminationSignals.h"
#include "card/Aps.h"
#include "core/About.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/Sys.h"
#include "core/UnsafeVariables.h"
#include "core/XRay.h"
#include "device/DeviceTypes.h"
#include "driver/Adlink.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "head/Peripherals.h"
#include "media/Conv.h"
#include "media/MediaTypes.h"
#include "media/Pin3D.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/RecordsTypes.h"
#include "records/Session.h"
#include "records/Users.h"
#include "vision/XImage.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QQmlEngine>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The operator closing the main window and a SIGINT/SIGTERM end the same way: every
// run is halted, the machine is brought down, and the event loop returns 0.
void closeLikeMainWindow()
{
    // A signal during start-up (initUi serves events before the event loop runs) closes
    // once the loop is there: exit() before it would be lost.
    if (QThread::currentThread()->loopLevel() == 0) {
        QTimer::singleShot(0, &closeLikeMainWindow);
        return;
    }
    // uninitUi serves pending events: a second signal meanwhile must not close twice.
    static bool closing = false;
    if (closing)
        return;
    closing = true;
    if (objectRegistry.activeObject)
        objectRegistry.activeObject->haltUi();
    if (auto *initializer = qobject_cast<Initializer *>(machineLifeCycle))
        initializer->uninitUi();
    QCoreApplication::exit(0);
}

void logIdentity(const About &about, const Sys &sys)
{
    qCInfo(lcX) << about.company() << about.product() << about.model() << about.version() << about.date()
                << about.time();
    qCInfo(lcX) << sys.machineVendor() << sys.machineModel() << sys.machineModelNorm();
    qCInfo(lcX) << "cwd" << QDir::currentPath();
}

void logStartupRecord(const About &about, const Sys &sys, const QString &configPath, const QString &logPath)
{
    logIdentity(about, sys);
    qCInfo(lcX) << "loaded config from" << configPath;
    qCInfo(lcX).noquote() << QStringLiteral("logging to ") + logPath;
    const struct {
        const char *label;
        QLibraryInfo::LibraryPath path;
    } libraryPaths[] = {
        {"QLibraryInfo::PrefixPath", QLibraryInfo::PrefixPath},
        {"QLibraryInfo::DocumentationPath", QLibraryInfo::DocumentationPath},
        {"QLibraryInfo::HeadersPath", QLibraryInfo::HeadersPath},
        {"QLibraryInfo::LibrariesPath", QLibraryInfo::LibrariesPath},
        {"QLibraryInfo::LibraryExecutablesPath", QLibraryInfo::LibraryExecutablesPath},
        {"QLibraryInfo::BinariesPath", QLibraryInfo::BinariesPath},
        {"QLibraryInfo::PluginsPath", QLibraryInfo::PluginsPath},
        {"QLibraryInfo::QmlImportsPath", QLibraryInfo::QmlImportsPath},
        {"QLibraryInfo::Qml2ImportsPath", QLibraryInfo::QmlImportsPath},
        {"QLibraryInfo::ArchDataPath", QLibraryInfo::ArchDataPath},
        {"QLibraryInfo::DataPath", QLibraryInfo::DataPath},
        {"QLibraryInfo::TranslationsPath", QLibraryInfo::TranslationsPath},
        {"QLibraryInfo::ExamplesPath", QLibraryInfo::ExamplesPath},
        {"QLibraryInfo::TestsPath", QLibraryInfo::TestsPath},
        {"QLibraryInfo::SettingsPath", QLibraryInfo::SettingsPath},
    };
    for (const auto &entry : libraryPaths)
        qCInfo(lcX) << entry.label << QLibraryInfo::path(entry.path);
    qCInfo(lcX) << QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &driver : QSqlDatabase::drivers())
        qCInfo(lcX).noquote() << QStringLiteral("driver: ") + driver;
    qCInfo(lcX) << "bin" << sys.pathBin();
    qCInfo(lcX) << "inst" << sys.pathInst();
    qCInfo(lcX) << "lib" << sys.pathLib();
    qCInfo(lcX) << "temp" << sys.pathTemp();
    qCInfo(lcX) << "work" << sys.pathWork();
}

void logResources()
{
    QDirIterator it(QStringLiteral(":"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Outside the log statement: a disabled debug record skips its arguments.
        const QString path = it.next();
        qCDebug(lcX) << path;
    }
    QFile qmldir(QStringLiteral(":/qt/qml/tovra/qmldir"));
    if (qmldir.open(QIODevice::ReadOnly))
        qCDebug(lcX).noquote() << QString::fromUtf8(qmldir.readAll());
}

} // namespace

int main(int argc, char *argv[])
{
    // Attaching to a parent's console is a Windows matter; here standard error already
    // reaches the console the program was started from.
    qCInfo(lcX) << QDateTime::currentDateTime();
    // One temporary folder for the log, the paths and every temporary file of the process.
    qputenv("TMPDIR", QFile::encodeName(temporaryFolder()));

    SingleInstanceGuard guard(QStringLiteral("some_random_key"));
    if (!guard.tryToRun()) {
        std::fputs("Another instance is running.\n", stderr);
        return -1;
    }

    auto app = std::make_unique<EnhancedApplication>(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QElapsedTimer clock;
    clock.start();
    initMachineCode();
    std::set_terminate(terminateHandler);
    QCoreApplication::setOrganizationDomain(QStringLiteral("dravik.example"));
    QCoreApplication::setApplicationName(QStringLiteral("halvorin-zn42"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/app.png")));
    qCInfo(lcX) << "app font" << QApplication::font();

    auto terminationSignals = std::make_unique<TerminationSignals>();
    QObject::connect(terminationSignals.get(), &TerminationSignals::received, app.get(),
                     &closeLikeMainWindow);

    // The machine objects are never deleted: a worker that outlives its thread's wait at
    // shut-down may still reach them through objectRegistry.
    auto *sys = new Sys;
    objectRegistry.sys = sys;
    auto *about = new About;
    objectRegistry.about = about;

    const QString pathLib = sys->pathLib();
    if (!QDir(pathLib).exists() && !QDir().mkpath(pathLib)) {
        CriticalBox::show(QStringLiteral("Fail to create lib path"),
                          QStringLiteral("Fail to create lib path: %1.").arg(pathLib));
        return -1;
    }
    const QString pathTags = QDir(pathLib).filePath(QStringLiteral("tags"));
    if (!QDir(pathTags).exists() && !QDir().mkpath(pathTags)) {
        CriticalBox::show(QStringLiteral("Fail to create lib / tags path"),
                          QStringLiteral("Fail to create lib path: %1 / tags.").arg(pathLib));
        return -1;
    }

    const QString configPath = QDir(pathLib).filePath(QStringLiteral("config.ini"));
    logIdentity(*about, *sys);
    qCInfo(lcX) << "load config from" << configPath;
    auto *config = new Config(configPath);
    objectRegistry.config = config;

    // The configuration comes first: its retention decides which old logs go.
    const QString logFolder = LogFile::folderIn(sys->pathTemp());
    LogFile::removeExpired(logFolder, config->logDaysToKeep(), QDate::currentDate());
    if (!QDir(logFolder).exists())
        QDir().mkpath(logFolder);
    const QString logPath = QDir(logFolder).filePath(LogFile::dayFileName(QDateTime::currentDateTime()));
    qCInfo(lcX) << "save log to" << logPath;
    auto *logFile = new QFile(logPath);
    if (!logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        CriticalBox::show(QStringLiteral("Fail to open log file"),
                          QStringLiteral("Error code: %1.").arg(int(logFile->error())));
        return -1;
    }
    {
        QMutexLocker lock(&logMutex);
        logStream.setDevice(logFile);
    }
    qCInfo(lcX).noquote()
        << "Place following lines to QtProject/qtlogging.ini inside:"
        << QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation).join(QStringLiteral(", "))
        << "\n[Rules]\n*.info = true\n*.debug = true\n";
    qInstallMessageHandler(logMessageHandler);

    logStartupRecord(*about, *sys, configPath, logPath);
    // Test-only fault injection and safety bypasses never run unnoticed.
    UnsafeVariables::warnIfAnySet();

    if (const int dbCode = DatabaseBringUp::open(pathLib); dbCode != 0)
        return dbCode;
    QImageReader::setAllocationLimit(QImageReader::allocationLimit() * 1000);

    if (const int cardCode = CardBringUp::loadLibrary(config->shimmedCard()); cardCode != 0)
        return cardCode;
    if (const int cardCode = CardBringUp::checkCards(); cardCode != 0)
        return cardCode;
    if (const int cameraCode = CameraBringUp::checkSdk(*config); cameraCode != 0)
        return cameraCode;

    auto *activeObject = new ActiveObject;
    objectRegistry.activeObject = activeObject;
    auto *xray = new XRay;
    objectRegistry.xray = xray;
    auto *option = new Option;
    objectRegistry.option = option;
    // The translator is installed here.
    qCInfo(lcX) << QObject::tr("Hello World");
    qCDebug(lcX) << QLocale().numberOptions() << QLocale::system();

    if (const int accountsCode = AccountsBringUp::open(*config, configPath); accountsCode != 0)
        return accountsCode;

    logResources();

    QThreadPool::globalInstance()->setMaxThreadCount(40);
    NamedThreads threads;
    // Every machine object is created, moved to its thread and wired here; the threads
    // must not start before every one of them exists.
    MachineGraph graph(threads);
    if (const int graphCode = graph.build(); graphCode != 0)
        return graphCode;

    // The QML engine with "ENV" is created here.
    auto *initializer = new Initializer(pathLib);
    machineLifeCycle = initializer;
    qCInfo(lcX) << "background threads get" << clock.elapsed() << "ms";
    threads.startAll();
    // The singletons, the report-model types and the image provider are registered here.
    registerHeadQmlTypes();
    registerDeviceQmlTypes();
    registerMediaQmlTypes();
    registerRecordsQmlTypes();
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiDataParcelsModel", objectRegistry.dataParcelsModel);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiConv", objectRegistry.conv);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiJob", objectRegistry.job);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiProject", objectRegistry.project);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiSession", objectRegistry.session);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiUsers", objectRegistry.users);
    qmlRegisterNamespaceAndRevisions(&Snrr::staticMetaObject, "tovra", 1);
    qmlRegisterTypesAndRevisions<Head, Nozzle, Snr>("tovra", 1);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiHead", objectRegistry.head);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiImageVision",
                                 static_cast<XImage *>(objectRegistry.imageVision));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiPin3D", static_cast<Pin3D *>(objectRegistry.pin3D));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiInitializer", initializer);
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiTrayA", static_cast<Tray *>(objectRegistry.trayA));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiTrayM", static_cast<Tray *>(objectRegistry.trayM));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiTrayNg", static_cast<Tray *>(objectRegistry.trayNG));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiReelIn1", static_cast<ReelIn *>(objectRegistry.reelIn1));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiReelIn2", static_cast<ReelIn *>(objectRegistry.reelIn2));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiReelOut", static_cast<ReelOut *>(objectRegistry.reelOut));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiTubeIn", static_cast<TubeIn *>(objectRegistry.tubeIn));
    qmlRegisterSingletonInstance("tovra", 1, 0, "UiTubeOut", static_cast<TubeOut *>(objectRegistry.tubeOut));
    qCInfo(lcX) << "engine load get" << clock.elapsed() << "ms";
    // The main window is loaded here; once created it brings the machine up.
    initializer->initUi();
    qCInfo(lcX) << "app exec get" << clock.elapsed() << "ms";
    const int code = QCoreApplication::exec();

    qCInfo(lcX) << "exec get" << clock.elapsed() << "ms";
    NamedThreads::drainPool(QThreadPool::globalInstance(), 3000);
    threads.quitAll();
    // The station's close normally ended the client thread; at the latest it ends here.
    graph.pin3dThread()->quit();
    qCInfo(lcX) << "threads wait" << clock.elapsed() << "ms";
    threads.waitAll(1000);
    if (!graph.pin3dThread()->wait(1000))
        qCCritical(lcX) << "pin3dThread timeout";
    if (threads.thread(NamedThreads::Cv)->isFinished())
        qDeleteAll(graph.matchers());
    qCInfo(lcX) << "threads done" << clock.elapsed() << "ms";
    // No worker writes records any more: a copy of sessions.db alone holds every row.
    Databases::checkpoint(Databases::Truncate);
    graph.adlink()->uninit();
    if (config->cameraLowerUse() == QLatin1String("Huaray") ||
        config->cameraUpperUse() == QLatin1String("Huaray"))
        qCInfo(lcX) << "Huaray closed.";
    // The real library stays loaded to the process end; the simulator is closed.
    if (config->shimmedCard())
        aps().APS_close();
    qCWarning(lcX).noquote() << QStringLiteral("Shutdown with code: %1.").arg(code);
    {
        // Workers that outlived their wait may still log; they find the file closed.
        QMutexLocker lock(&logMutex);
        logStream.flush();
        logFile->close();
        logStream.setDevice(nullptr);
    }
    // The QML engine and the translator go here, before the application object.
    terminationSignals.reset();
    app.reset();
    guard.release();
    return code;
}
