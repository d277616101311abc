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
#include "app/QmlShell.h"
#include "app/SingleInstanceGuard.h"
#include "app/TerminateHandler.h"
#include "app/TerminationSignals.h"
#include "card/Aps.h"
#include "core/About.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/DurableFile.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/QmlEdge.h"
#include "core/Sys.h"
#include "core/UnsafeVariables.h"
#include "core/XRay.h"
#include "driver/Adlink.h"
#include "records/Databases.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

// A start ended by a configuration value that cannot be taken.
constexpr int configErrorExit = 4;
const QString configErrorTitle = QStringLiteral("Configuration error");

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
    // Once the main window exists, its own close sequence brings the machine down and
    // quits.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("mainWindow")) {
            // Halted already: the window's question about a run under way is not asked.
            window->setProperty("closeDecided", true);
            window->close();
            return;
        }
    }
    if (auto *initializer = dynamic_cast<Initializer *>(machineLifeCycle))
        initializer->uninitUi();
    QCoreApplication::exit(0);
}

void logIdentity(const About &about, const Sys &sys)
{
    qCInfo(lcX) << about.company() << about.product() << about.model() << about.version()
                << QStringLiteral("build %1").arg(about.build()) << about.date() << about.time();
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
    // A file-size limit (ulimit -f) would end the program at the first write past it, a
    // write of the records or the snapshot included, with nothing said. Ignored, that
    // write fails with its cause and is answered and logged as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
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
    auto *sys = new QmlEdge<Sys>;
    objectRegistry.sys = sys;
    auto *about = new QmlEdge<About>;
    objectRegistry.about = about;

    // Made so that a power cut right after keeps them, and what is stored in them.
    const QString pathLib = sys->pathLib();
    if (!DurableFile::makeFolder(pathLib).isEmpty()) {
        CriticalBox::show(QStringLiteral("Fail to create lib path"),
                          QStringLiteral("Fail to create lib path: %1.").arg(pathLib));
        return -1;
    }
    const QString pathTags = QDir(pathLib).filePath(QStringLiteral("tags"));
    if (!DurableFile::makeFolder(pathTags).isEmpty()) {
        CriticalBox::show(QStringLiteral("Fail to create lib / tags path"),
                          QStringLiteral("Fail to create lib path: %1 / tags.").arg(pathLib));
        return -1;
    }

    const QString configPath = QDir(pathLib).filePath(QStringLiteral("config.ini"));
    logIdentity(*about, *sys);
    qCInfo(lcX) << "load config from" << configPath;
    // A value the configuration cannot take ends the start, with its key and value, once
    // the day log can say so too; nothing of the machine is built on a configuration
    // that was read only in part.
    QmlEdge<Config> *config = nullptr;
    std::optional<Ex> configError;
    try {
        config = new QmlEdge<Config>(configPath);
        objectRegistry.config = config;
    } catch (const Ex &ex) {
        configError = ex;
        std::fprintf(stderr, "%s\n", qPrintable(ex.brief()));
    }

    // The configuration comes first: its retention decides which old logs go. Without
    // one, no old log is taken for expired.
    const QString logFolder = LogFile::folderIn(sys->pathTemp());
    if (config)
        LogFile::removeExpired(logFolder, config->logDaysToKeep(), QDate::currentDate());
    if (!QDir(logFolder).exists())
        QDir().mkpath(logFolder);
    const QString logPath = QDir(logFolder).filePath(LogFile::dayFileName(QDateTime::currentDateTime()));
    qCInfo(lcX) << "save log to" << logPath;
    auto *logFile = new QFile(logPath);
    if (!logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (configError) {
            CriticalBox::show(configErrorTitle, configError->brief());
            return configErrorExit;
        }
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
    if (configError) {
        qCCritical(lcX).noquote() << configError->brief();
        CriticalBox::show(configErrorTitle, configError->brief());
        return configErrorExit;
    }
    // What the configuration took otherwise than written reached the console only, being
    // read before the day log took messages: the day log is where the operator looks.
    for (const QString &line : config->readingWarnings())
        qCWarning(lcX).noquote() << line;
    // Test-only fault injection and safety bypasses never run unnoticed.
    UnsafeVariables::warnIfAnySet();

    // Before the records: the words their guard gives another program are the operator's.
    auto translator = std::make_unique<QTranslator>();
    QmlShell::chooseLanguage(*translator, config->lang(), QLocale::system().uiLanguages());
    // Dates, calendars and Qt's own dialogs in the language of the texts.
    QLocale::setDefault(QmlShell::uiLocale(config->lang(), *translator));
    auto qtTranslator = std::make_unique<QTranslator>();
    QmlShell::loadQtTranslator(*qtTranslator, *translator);
    QCoreApplication::installTranslator(qtTranslator.get());
    // Installed last, asked first: the program's texts are its own.
    QCoreApplication::installTranslator(translator.get());
    qCInfo(lcX) << QObject::tr("Hello World");
    qCDebug(lcX) << QLocale().numberOptions() << QLocale::system();

    if (const int dbCode = DatabaseBringUp::open(pathLib); dbCode != 0)
        return dbCode;
    QImageReader::setAllocationLimit(QImageReader::allocationLimit() * 1000);

    if (const int cardCode = CardBringUp::loadLibrary(config->shimmedCard()); cardCode != 0)
        return cardCode;
    if (const int cardCode = CardBringUp::checkCards(); cardCode != 0)
        return cardCode;
    if (const int cameraCode = CameraBringUp::checkSdk(*config); cameraCode != 0)
        return cameraCode;

    auto *activeObject = new QmlEdge<ActiveObject>;
    objectRegistry.activeObject = activeObject;
    auto *xray = new QmlEdge<XRay>;
    objectRegistry.xray = xray;
    auto *option = new QmlEdge<Option>;
    objectRegistry.option = option;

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

    const QString mainWindow = QmlShell::mainWindowPath();
    if (!QmlShell::checkMainWindow(mainWindow))
        return -1;
    auto shell = std::make_unique<QmlShell>(QmlShell::urlOf(mainWindow));
    auto *initializer = new QmlEdge<Initializer>(pathLib);
    machineLifeCycle = initializer;
    qCInfo(lcX) << "background threads get" << clock.elapsed() << "ms";
    threads.startAll();
    shell->registerAll(initializer, graph.daemon());
    qCInfo(lcX) << "engine load get" << clock.elapsed() << "ms";
    // Once created, the main window brings the machine up.
    shell->load();
    qCInfo(lcX) << "app exec get" << clock.elapsed() << "ms";
    qCInfo(lcX) << "offline storage" << shell->engine()->offlineStoragePath();
    int code = QCoreApplication::exec();
    // A close that lost the machine's state says so to whoever started the program.
    if (code == 0 && initializer->closeNotStored())
        code = 3;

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
    // The engine deletes its image provider; the vision hub behind it stays.
    shell.reset();
    translator.reset();
    qtTranslator.reset();
    terminationSignals.reset();
    app.reset();
    guard.release();
    return code;
}
