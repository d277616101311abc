/*
 * Starts the built program as a child process in an installation folder of the test's own and
 * judges it from outside, by exit code, standard error, day log, files left on disk and HTTP
 * answers. A test first prepares config lines, environment variables or damaged files, and only
 * then starts the child, since these are meant to act on its start. Tests of a running program
 * wait for the log line "app exec get" or for a serving port, then end it with a signal and expect
 * exit code 0. Tests of a refused start wait for the child to end by itself and compare its exit
 * code and messages. The _data slots supply the rows that the slot of the same name fetches,
 * column by column.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "FakeImv.h"
#include "FaultVariablesPage.h"
#include "Installation.h"
#include "core/About.h"

#include <csignal>
#include <sys/resource.h>

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time. This is the path of the binary under test.
const QString program = QStringLiteral(HALVORIN_EXE);

// An installation whose lower camera is a Huaray camera on our fake SDK, with the
// cameras it finds and the entries that fail.
void useFakeSdk(Installation &inst, const QString &library, const QString &devices,
                const QString &failures = {})
{
    // The fake library goes into the installation before the child starts, so a test calls this
    // helper ahead of inst.start().
    QVERIFY(FakeImv::install(library, inst.dir.filePath(QStringLiteral("inst"))));
    // Both lists reach the fake SDK through the child's environment. Entries in the device list
    // are separated by semicolons and their fields by bars; a failure is written as function=code,
    // as in IMV_EnumDevices=-101.
    inst.env.insert(QStringLiteral("FAKE_IMV_DEVICES"), devices);
    inst.env.insert(QStringLiteral("FAKE_IMV_FAIL"), failures);
    // Only the lower camera uses the SDK here, so what the log says about Huaray cameras comes
    // from one camera alone.
    inst.writeConfig(
        QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=Huaray\ncamera_upper_use=Fake\n"
                       "fast_forward=1\nremote_http_port=0\nremote_ws_port=0\n"));
}

// The answer's status and body of one request to the program, 0 when none came.
std::pair<int, QByteArray> ask(QNetworkAccessManager &client, int port, const QByteArray &method,
                               const QString &path, const QByteArray &body = {})
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = client.sendCustomRequest(request, method, body);
    // The spy's wait() runs an event loop, which the request needs to make progress. The check for
    // isFinished() comes first because a finished() emitted before the spy existed would not be
    // seen, and the wait would then last its full 30 seconds.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(30000);
    // Without an HTTP answer the status attribute is an invalid QVariant, and toInt() turns that
    // into 0. A refused connection or a timeout therefore shows up as status 0 and not as a
    // failure inside this helper.
    const std::pair answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                           reply->readAll()};
    // The reply belongs to the caller of sendCustomRequest, so it is released here, after status
    // and body have been copied into the answer.
    reply->deleteLater();
    return answer;
}

// The variables the configuration page lists as fault injection or safety bypass.
QStringList faultVariablesOfThePage()
{
    QFile page(QStringLiteral(HANDLER_SOURCE_DIR "/docs/configuration.md"));
    // An unreadable page gives an empty list. The caller's check for at least 10 names turns that
    // into a test failure.
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return faultVariablesOnPage(QString::fromUtf8(page.readAll()).split(QLatin1Char('\n')));
}

} // namespace

// Qt Test finds the tests as private slots and runs them in the order of declaration, with
// initTestCase ahead of them. A slot ending in _data runs before its namesake, which is then
// called once for each row.
class TstStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secondInstanceIsRefused();
    void signalClosesLikeTheMainWindow_data();
    void signalClosesLikeTheMainWindow();
    void startupFailuresEndTheProgram_data();
    void startupFailuresEndTheProgram();
    void malformedValueEndsTheStartWithItsName_data();
    void malformedValueEndsTheStartWithItsName();
    void speedOfWordsNamedInTheDayLogAndTheRefusal();
    void everyFaultVariableOfThePageIsNamed();
    void missingTemporaryFolderIsMade();
    void databasesAtStartup();
    void remoteInterfaceServesTheRunningProgram();
    void missingCameraSdkEndsWithTwo_data();
    void missingCameraSdkEndsWithTwo();
    void lowerCameraOnTheFakeSdk();
    void cameraChecksEndTheStart_data();
    void cameraChecksEndTheStart();
    void pin3dClientThreadEndsAtShutdown();
    void snapshotIsStoredAtCloseAndLoadedAtStart();
    void mainWindowFailures_data();
    void mainWindowFailures();
};

void TstStartup::initTestCase()
{
    // When this check fails Qt Test skips the remaining tests, so a program that was not built
    // gives one clear message with its path and not a row of timeouts.
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
}

void TstStartup::secondInstanceIsRefused()
{
    Installation inst;
    QProcess first;
    inst.start(first);
    // Waiting for this line means the first copy is fully up before the second one starts. Without
    // the wait the two would race, and either could be the one refused.
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);

    // The second copy's temporary folder is another one: one copy per machine still.
    QProcess second;
    // A copy of the environment, so that only TMPDIR differs and the first copy's settings in
    // inst.env stay untouched.
    QProcessEnvironment otherTemp = inst.env;
    otherTemp.insert(QStringLiteral("TMPDIR"), inst.dir.filePath(QStringLiteral("other-tmp")));
    second.setProcessEnvironment(otherTemp);
    second.setProgram(program);
    second.start();
    QVERIFY(second.waitForStarted(30000));
    // The id is read while the process object still counts as running, because processId() gives 0
    // once the end has been noticed.
    const QString refusedId = QString::number(second.processId());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 255);
    QVERIFY(second.readAllStandardError().contains("Another instance is running."));
    QCOMPARE(first.state(), QProcess::Running);

    // Nothing of the refused start reached the first one's log: its main thread's id
    // is its process id.
    QStringList ids;
    for (const QString &line : inst.logLines())
        ids << threadIdOf(line);
    // A line without a readable thread id would make the next check pass for the wrong reason, so
    // such lines are ruled out first.
    QVERIFY(!ids.contains(QString()));
    QVERIFY(!ids.contains(refusedId));
    QCOMPARE(inst.countInLog(QStringLiteral("app exec get")), 1);
    QCOMPARE(inst.countInLog(QStringLiteral("save log to")), 0);

    // A killed copy leaves nothing that locks the next one out.
    first.kill();
    // kill() sends SIGKILL, which the program cannot handle, so none of its own clean-up code runs
    // before the third copy starts.
    QVERIFY(first.waitForFinished(30000));
    QProcess third;
    inst.start(third);
    // The expected count is 2 because the log of the killed copy is kept and the third copy adds
    // to the same file.
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 2, 30000);
    QCOMPARE(third.state(), QProcess::Running);
    third.terminate();
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
}

void TstStartup::signalClosesLikeTheMainWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("times");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
    QTest::newRow("SIGINT") << int(SIGINT) << 1;
    // A second request while the machine closes is ignored.
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << 2;
}

void TstStartup::signalClosesLikeTheMainWindow()
{
    QFETCH(int, signalNumber);
    QFETCH(int, times);
    Installation inst;
    // Old logs: 8 days old goes, 7 days old and a file not named by date stay.
    const QDate today = QDate::currentDate();
    // The program has not run yet, so the log folder must be made here before files can be put
    // into it.
    QDir().mkpath(inst.logFolder());
    // Qt::ISODate gives yyyy-MM-dd, the form in which the day logs are named. With
    // log_days_to_keep=7 in the config below, the first two names lie on either side of the limit.
    const QStringList old = {today.addDays(-8).toString(Qt::ISODate) + ".log",
                             today.addDays(-7).toString(Qt::ISODate) + ".log", QStringLiteral("notes.log")};
    for (const QString &name : old) {
        QFile file(QDir(inst.logFolder()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // The plugin: the system's echo, started by the window's initialisation.
    inst.writeConfig(
        QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=Fake\ncamera_upper_use=Fake\n"
                       "fast_forward=1\nlog_days_to_keep=7\nremote_http_port=0\nremote_ws_port=0\n"
                       "[plugin]\nplugin_enabled=true\nplugin_exe=echo\nplugin_args=hi\n"));
    QProcess process;
    inst.start(process);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
    // The main window came up and brought the machine up.
    QCOMPARE(inst.countInLog(QStringLiteral("component completed, qt:")), 1);
    QCOMPARE(inst.countInLog(QStringLiteral("init - ui")), 1);
    // The plugin is a process of its own and can end after the main window is up, so its end is
    // waited for before its output is counted.
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("plugin onFinished 0 NormalExit")), 1, 30000);
    // The expected line carries the full path that findExecutable() gives for echo, not the bare
    // name from the config.
    QCOMPARE(inst.countInLog(QStringLiteral("plugin %1 hi ").arg(QStandardPaths::findExecutable("echo"))), 1);
    QCOMPARE(inst.countInLog(QStringLiteral("hi")), 1);
    QVERIFY(!QFile::exists(QDir(inst.logFolder()).filePath(old.at(0))));
    QVERIFY(QFile::exists(QDir(inst.logFolder()).filePath(old.at(1))));
    QVERIFY(QFile::exists(QDir(inst.logFolder()).filePath(old.at(2))));
    QVERIFY(QFileInfo(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/tags"))).isDir());

    // No events are processed between two sends, so processId() still gives the child's id for the
    // second one. That matters because it becomes 0 after a noticed end, and kill() with 0 would
    // signal the test's own process group.
    for (int i = 0; i < times; ++i)
        ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QStringList lines = inst.logLines();
    // last() must not be called on an empty list, so this check has to stand before the next one.
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().contains(QStringLiteral("<Warni>")) &&
                 lines.last().endsWith(QStringLiteral(" > Shutdown with code: 0.")),
             qPrintable(lines.last()));
    // The milestones of start-up and the whole shut-down ran, in order, and every thread
    // ended in time.
    int at = 0;
    for (const char *step : {"background threads get", "engine load get", "app exec get", "exec get",
                             "activeThreadCount", "threads wait", "threads done"}) {
        // A list's search by expression wants the whole line to match.
        const qsizetype found =
            lines.indexOf(QRegularExpression(QStringLiteral(".* > %1 .*").arg(QLatin1String(step))), at);
        QVERIFY2(found >= at, step);
        at = int(found);
    }
    QVERIFY(!lines.join('\n').contains(QStringLiteral(" timeout")));
    // The window's close sequence ran once and stored the snapshot.
    QCOMPARE(inst.countInLog(QStringLiteral("uninit - ui")), 1);
    // A missing or unreadable file gives no bytes, which parse to a null document. isObject() is
    // then false, so this one check covers a snapshot that is absent, empty or damaged.
    QVERIFY(QJsonDocument::fromJson([&inst] {
                QFile file(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json")));
                file.open(QIODevice::ReadOnly);
                return file.readAll();
            }())
                .isObject());
}

void TstStartup::startupFailuresEndTheProgram_data()
{
    // "broken" chooses which part of the installation is damaged, and "message" is the text
    // expected from the program. A %1 in the message stands for the data folder, which is known
    // only after the installation exists.
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("message");
    QTest::newRow("lib path") << "lib"
                              << "message box Fail to create lib path: Fail to create lib path: %1.";
    QTest::newRow("tags path")
        << "tags"
        << "message box Fail to create lib / tags path: Fail to create lib path: %1 / tags.";
    QTest::newRow("log file") << "log"
                              << "message box Fail to open log file: Error code: 5.";
    QTest::newRow("sessions database") << "sessions"
                                       << "message box Failed to open database.: Failed to open(sessions)";
    QTest::newRow("accounts unreadable") << "users"
                                         << "message box Fatal Error!: Fatal users db select().";
}

void TstStartup::startupFailuresEndTheProgram()
{
    QFETCH(QString, broken);
    QFETCH(QString, message);
    Installation inst;
    // This is the usual data folder. The "lib" case replaces it, because the expected message then
    // has to name a path below the blocking file.
    QString pathLib = inst.dir.filePath(QStringLiteral("share/halvorin-zn42"));
    if (broken == QLatin1String("lib")) {
        // The data folder would have to be made inside a plain file.
        QFile blocker(inst.dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        inst.env.insert(QStringLiteral("XDG_DATA_DIRS"), blocker.fileName());
        pathLib = blocker.fileName() + QStringLiteral("/halvorin-zn42");
    } else if (broken == QLatin1String("tags")) {
        // A plain file named tags takes the place of the folder the program wants to make. Opening
        // it for writing does not create parent folders, so the data folder must already be there.
        QFile blocker(QDir(pathLib).filePath(QStringLiteral("tags")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (broken == QLatin1String("users")) {
        // The accounts' table is a view over a table that is gone: it opens, but no row
        // can be read.
        {
            // The inner block ends the life of the connection object before removeDatabase() is
            // called. Qt warns that the connection is still in use if a copy of it is alive at
            // that point.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("broken"));
            db.setDatabaseName(QDir(pathLib).filePath(QStringLiteral("users.db")));
            QVERIFY(db.open());
            // The order matters: the table must exist before it can be dropped, and the drop comes
            // last so that the view Logins is left pointing at nothing.
            for (const char *statement :
                 {"CREATE TABLE gone (x)", "CREATE VIEW Logins AS SELECT x FROM gone", "DROP TABLE gone"})
                QVERIFY(QSqlQuery(db).exec(QLatin1String(statement)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("broken"));
    } else if (broken == QLatin1String("sessions")) {
        // A folder where the database file should be.
        QVERIFY(QDir().mkpath(QDir(pathLib).filePath(QStringLiteral("sessions.db"))));
    } else {
        // A folder where the day's file should be.
        QVERIFY(QDir().mkpath(inst.logPath()));
    }

    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The program ends by itself with a normal exit; a crash would show as CrashExit in the check
    // above and not as a code.
    QCOMPARE(process.exitCode(), 255);
    // Failures after the log file is open are reported there.
    const QString err = QString::fromUtf8(process.readAllStandardError()) + inst.log();
    // arg() is called only where a placeholder exists, because Qt prints a warning for an argument
    // without one. For the "tags path" row the result ends in "Fail to create lib path: ", then
    // the data folder, then " / tags."
    const QString expected = message.contains(QLatin1String("%1")) ? message.arg(pathLib) : message;
    QVERIFY2(err.contains(expected), qPrintable(err));
}

void TstStartup::malformedValueEndsTheStartWithItsName_data()
{
    // "lines" is config text added to a working configuration, "message" the text that must name
    // key and value, and "dayLog" says whether the log file can be opened in that run.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("dayLog");
    // Shared by the rows on sp_x_limit; arg() puts in the value exactly as the config has it, so
    // "1 2 3 4" must come back unchanged in the message.
    const QString speed = QStringLiteral("Option error (sp_x_limit) (%1)");
    QTest::newRow("two numbers") << "sp_x_limit=2000000 2400000\n" << speed.arg("2000000 2400000") << true;
    QTest::newRow("four numbers") << "sp_x_limit=1 2 3 4\n" << speed.arg("1 2 3 4") << true;
    // The same bad value as in the first row, but with the day log blocked, so that the message
    // has to come out on the console alone.
    QTest::newRow("two numbers, no day log") << "sp_x_limit=2000000 2400000\n"
                                             << speed.arg("2000000 2400000") << false;
    // The program's own keys: no remote interface at all would follow.
    QTest::newRow("port of letters") << "remote_http_port=80x1\n"
                                     << "Option error (remote_http_port) (80x1)" << true;
    // The push channel would take the port, and no route would answer.
    QTest::newRow("one port for both") << "remote_http_port=9000\nremote_ws_port=9000\n"
                                       << "Option error (remote_http_port, remote_ws_port) (9000)" << true;
}

// A speed value that is no three numbers, a port that is no port, or one port for both
// remote keys ends the start with its keys and value, on the console, in the box and in the day log, with an
// exit status of its own: no abort.
void TstStartup::malformedValueEndsTheStartWithItsName()
{
    QFETCH(QString, lines);
    QFETCH(QString, message);
    QFETCH(bool, dayLog);
    Installation inst;
    // The row's lines go last and no other section is opened before them, so their keys belong to
    // [General].
    inst.writeConfig(
        QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=Fake\ncamera_upper_use=Fake\n"
                       "log_days_to_keep=7\n") +
        lines);
    // A folder at the path of the day's file keeps the program from opening its log there.
    if (!dayLog)
        QVERIFY(QDir().mkpath(inst.logPath()));
    QProcess process;
    // An abort would leave a core file behind.
    process.setChildProcessModifier([] {
        // The modifier runs in the child between fork and exec, so the limit holds for the program
        // and leaves the test process as it was.
        const rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    inst.start(process);
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The standard error text is passed along so that a crash shows its output in the test report,
    // which a plain QCOMPARE would not do.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(err));
    // This code is kept apart from 255, which the other failed starts here give, and from 2, which
    // the missing camera SDK gives. A caller can tell a configuration error by the code alone.
    QCOMPARE(process.exitCode(), 4);
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("Terminated")), qPrintable(err));
    // The box: in the day log when there is one, else on the console with the rest.
    const QString box = QStringLiteral("message box Configuration error: ") + message;
    if (dayLog) {
        QCOMPARE(inst.countInLog(box), 1);
        QCOMPARE(inst.countInLog(message), 1);
        // Where the start ended: nothing of the machine was brought up.
        QVERIFY(!inst.log().contains(QStringLiteral("app exec get")));
    } else {
        QVERIFY2(err.contains(box), qPrintable(err));
        // The folder still stands, so the program neither removed nor replaced what blocked its
        // log.
        QVERIFY(QFileInfo(inst.logPath()).isDir());
    }
}

// A speed value of words starts the machine, reading as 0; the day log says so at start,
// and the run's first move that would use it is refused naming the key and its text.
void TstStartup::speedOfWordsNamedInTheDayLogAndTheRefusal()
{
    Installation inst;
    inst.writeConfig(
        QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=Fake\ncamera_upper_use=Fake\n"
                       "fast_forward=1\nremote_http_port=0\nremote_ws_port=0\nsp_x_limit=fast fast fast\n"));
    QProcess process;
    inst.start(process);
    // The config asks for port 0, which leaves the choice to the system, so the real port can be
    // learnt only from the running program. The first of the pair is the HTTP port that the
    // requests below use.
    const int port = inst.servingPorts().first;
    QVERIFY2(port > 0, qPrintable(inst.log().right(4000)));
    const QString warning = QStringLiteral("speed limit sp_x_limit (fast fast fast) is read as 0 0 0");
    // Level and text must be in the same line; two separate searches of the whole log could be met
    // by two unrelated lines. The log is read anew at each call.
    const auto warnedInTheDayLog = [&] {
        for (const QString &line : inst.logLines())
            if (line.contains(QLatin1String("<Warni>")) && line.contains(warning))
                return true;
        return false;
    };
    QVERIFY2(warnedInTheDayLog(), qPrintable(inst.log().left(8000)));

    // The README's first job, as its HTTP block sends it.
    QNetworkAccessManager client;
    // The macro evaluates ask() again until the answer matches, so every attempt sends a new
    // request. The job is sent only once the machine reports activity 0.
    QTRY_COMPARE_WITH_TIMEOUT(ask(client, port, "GET", QStringLiteral("/active_id")).second,
                              QByteArray(R"({"activeId":0})"), 60000);
    // These requests must each be answered with 200 before the job is sent, so that a refused
    // setting fails here and not later as a job that behaves oddly.
    for (const char *path : {"/option?name=autoCvForInpick&value=false",
                             "/option?name=emptyVisualCheck&value=false", "/machine/disable?4&5&6&7"})
        QCOMPARE(ask(client, port, "POST", QLatin1String(path)).first, 200);
    QCOMPARE(ask(client, port, "POST", QStringLiteral("/job"), R"({"name":"demo","qty":8,"is_total":false})")
                 .first,
             200);
    // The whole answer is kept because the check needs its body, and a failure prints that body
    // with whatever reason it holds.
    const auto started = ask(client, port, "POST", QStringLiteral("/start/auto_prog"));
    QVERIFY2(started.second.contains(R"("ack":true)"), started.second.constData());
    QTRY_COMPARE_WITH_TIMEOUT(ask(client, port, "GET", QStringLiteral("/active_id")).second,
                              QByteArray(R"({"activeId":4})"), 60000);
    // The log is searched once, without waiting, so the refusal has to be written by the time
    // activity 4 can be read over HTTP. The text carries both the numbers as read, 0 0 0, and the
    // words from the config.
    const QString refusal = QStringLiteral("bad speed limit: 0 0 0 (sp_x_limit=fast fast fast);");
    QVERIFY2(inst.log().contains(refusal), qPrintable(inst.log().right(8000)));
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

// Every variable the configuration page lists as fault injection or safety bypass, set
// to a value that changes nothing here, is named by the start's warning in the day log.
void TstStartup::everyFaultVariableOfThePageIsNamed()
{
    const QStringList names = faultVariablesOfThePage();
    // The loops below would pass without checking anything on an empty list. The lower bound
    // catches a page that could not be read or whose layout no longer yields the names.
    QVERIFY2(names.size() >= 10, qPrintable(names.join(QStringLiteral(", "))));
    Installation inst;
    // Variables for which "0" would not do get a value of their own. The guard name keeps what the
    // installation already set, and the main window is set to the program's own QML file.
    const QMap<QString, QString> harmless{
        {QStringLiteral("UNSAFE_PROBE"), QStringLiteral("TRUE")},
        {QStringLiteral("TOVRA_NOCVTO"), QStringLiteral("OFF")},
        {QStringLiteral("TOVRA_TEST_MAIN_WINDOW"), QStringLiteral(":/qt/qml/tovra/content/Main.qml")},
        {QStringLiteral("TOVRA_TEST_GUARD_NAME"), inst.env.value(QStringLiteral("TOVRA_TEST_GUARD_NAME"))},
    };
    // A variable newly listed on the page is picked up here without a change to the test, and is
    // set to "0" unless it has an entry in the table above.
    for (const QString &name : names)
        inst.env.insert(name, harmless.value(name, QStringLiteral("0")));
    QProcess process;
    inst.start(process);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
    QStringList warnings;
    for (const QString &line : inst.logLines())
        if (line.contains(QLatin1String("<Warni>")) &&
            line.contains(QLatin1String(" > fault-injection or safety-bypass variables are set: ")))
            warnings << line;
    // One line has to name them all; a warning for each variable would fail here.
    QCOMPARE(warnings.size(), 1);
    for (const QString &name : names) {
        // The expected text is name=value with the value cut to 64 characters, so of a path of 70
        // characters only the first 64 are looked for.
        const QString named = name + QLatin1Char('=') + inst.env.value(name).left(64);
        QVERIFY2(warnings.first().contains(named),
                 qPrintable(named + QStringLiteral(" in ") + warnings.first()));
    }
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

void TstStartup::missingTemporaryFolderIsMade()
{
    Installation inst;
    inst.setTemporaryFolder(inst.dir.filePath(QStringLiteral("gone/tmp")));
    const QString cwd = inst.dir.filePath(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(cwd));
    QProcess process;
    // The child gets an empty working folder of its own, so a single stray file in it is enough to
    // be noticed by the isEmpty() check.
    process.setWorkingDirectory(cwd);
    inst.start(process);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
    // Nothing went to the working folder.
    QVERIFY(QDir(cwd).isEmpty());
    QVERIFY(inst.log().contains(
        QStringLiteral("temp \"%1\"").arg(inst.dir.filePath(QStringLiteral("gone/tmp")))));
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

void TstStartup::remoteInterfaceServesTheRunningProgram()
{
    // The HTTP port taken: the program says so and runs on.
    QTcpServer taken;
    // Port 0 lets the system pick a free port, and the server object holds it while the first
    // program runs. It must therefore outlive the block below.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    {
        Installation inst;
        // The port is set through the environment and not through the config file; the expected
        // message then has to name exactly this port.
        inst.env.insert(QStringLiteral("tovra_remote_http_port"), QString::number(taken.serverPort()));
        QProcess process;
        inst.start(process);
        QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
        // The failure to listen gets a wait of its own, as it need not be in the log by the time
        // "app exec get" appears.
        QTRY_COMPARE_WITH_TIMEOUT(
            inst.countInLog(QStringLiteral("failed to listen on port %1").arg(taken.serverPort())), 1, 30000);
        // The push channel starts even though the HTTP port could not be had.
        QCOMPARE(inst.countInLog(QStringLiteral("ws started.")), 1);
        process.terminate();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    }
    // Both ports free: a client reads the activity over HTTP.
    Installation inst;
    QProcess process;
    inst.start(process);
    const QRegularExpression started(QStringLiteral(" > daemon started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
    int port = 0;
    // The lambda searches the whole log at each attempt and leaves the port number in the outer
    // variable. With several matching lines the last one counts.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString &line : inst.logLines())
                if (const auto match = started.match(line); match.hasMatch())
                    port = match.captured(1).toInt();
            return port > 0;
        }(),
        30000);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(client.waitForConnected(10000));
    // Connection: close makes the server end the connection after its answer. The read loop stops
    // at that point; on a connection kept open it would sit out the 10 second wait first.
    client.write("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (client.waitForReadyRead(10000))
        answer += client.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("\"activeId\""), answer.constData());
    // Which build runs: the day log's version line and /query/about name its mark.
    const QString build = About::buildMark();
    const QStringList version =
        inst.logLines().filter(QStringLiteral("\"9.4.1.29\" \"build %1\"").arg(build));
    QVERIFY2(!version.isEmpty(), qPrintable(inst.logLines().mid(0, 12).join(QLatin1Char('\n'))));
    QTcpSocket about;
    about.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(about.waitForConnected(10000));
    about.write("GET /query/about HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray aboutAnswer;
    while (about.waitForReadyRead(10000))
        aboutAnswer += about.readAll();
    QVERIFY2(aboutAnswer.contains(QStringLiteral("\"build\":\"%1\"").arg(build).toUtf8()),
             aboutAnswer.constData());
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

void TstStartup::databasesAtStartup()
{
    Installation inst;
    const QDir lib(inst.dir.filePath(QStringLiteral("share/halvorin-zn42")));
    QProcess process;
    inst.start(process);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
    const QString log = inst.log();
    QVERIFY(
        log.indexOf(QStringLiteral("> using users/sqlite db:  ") + lib.filePath(QStringLiteral("users.db"))) <
        log.indexOf(QStringLiteral("> using sessions/sqlite db:  ") +
                    lib.filePath(QStringLiteral("sessions.db"))));
    QVERIFY(!log.contains(QStringLiteral("Failed to execute SQL")));

    // Read while the program runs: the schema scripts came from the program's resources.
    const auto tablesOf = [&lib](const QString &file) {
        // A local list collects the names, and a database that cannot be opened gives an empty
        // one, which then fails the comparison in the caller.
        QStringList names;
        {
            // The file name serves as the connection name, so the two calls do not share a
            // connection. The inner block destroys query and connection before removeDatabase().
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), file);
            db.setDatabaseName(lib.filePath(file));
            // Read-only, so looking at the tables cannot create a missing file or change the
            // database of the running program. The option has to be set before open().
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("select name from sqlite_master where type='table' order by name"));
                while (query.next())
                    names << query.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(file);
        return names;
    };
    // sqlite_sequence is SQLite's own table, which it makes once a table uses AUTOINCREMENT. The
    // default order compares bytes, which puts the capital L of Logins ahead of it.
    QCOMPARE(tablesOf(QStringLiteral("users.db")), (QStringList{"Logins", "sqlite_sequence"}));
    const QStringList sessionTables = tablesOf(QStringLiteral("sessions.db"));
    // The count covers all rows of type table, so adding or dropping a table in the sessions
    // schema needs a new number here. The loop below names only some of them.
    QCOMPARE(sessionTables.size(), 16);
    for (const char *table : {"parcel", "job9", "project9", "session9", "event", "holders_change"})
        QVERIFY2(sessionTables.contains(QLatin1String(table)), table);

    // The program must have ended before the -wal file is looked at. A size of 0 covers both an
    // emptied file and one that is gone, because QFileInfo::size() gives 0 for a missing file.
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // At the end the log was copied into the database file.
    QCOMPARE(QFileInfo(lib.filePath(QStringLiteral("sessions.db-wal"))).size(), 0);
}

void TstStartup::missingCameraSdkEndsWithTwo_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::newRow("lower") << QStringLiteral("Huaray") << QStringLiteral("Fake");
    // Here both cameras are Huaray cameras, the lower one written in small letters, and the
    // expected end is the same as for the lower camera alone.
    QTest::newRow("upper") << QStringLiteral("huaray") << QStringLiteral("Huaray");
}

void TstStartup::missingCameraSdkEndsWithTwo()
{
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    Installation inst;
    // No fake SDK is installed for this test, so loading the camera library fails and the start
    // ends there.
    inst.writeConfig(
        QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=%1\ncamera_upper_use=%2\n")
            .arg(lower, upper));
    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString log = inst.logLines().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QStringLiteral("Failed to IMV_init(); Install Huaray Camera Drivers first.")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("failed to load MVSDKmd.dll")), qPrintable(log));
}

void TstStartup::lowerCameraOnTheFakeSdk()
{
    Installation inst;
    // Two devices: the leading 0 is logged as GigE and the leading 1 as U3V, while the numbers at
    // the start of the log lines count from 1. The name 下相机 comes back at the head of the trigger
    // line further down, which shows that this entry was opened.
    useFakeSdk(inst, FakeImv::fullLibrary(),
               QStringLiteral("0|key-a|下相机|SN-1|Vendor A|Model 1;1|key-b|spare|SN-2|Vendor B|Model 2"));
    QProcess process;
    inst.start(process);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
    QCOMPARE(inst.countInLog(QStringLiteral("1  GigE key-a 下相机 SN-1 Vendor A Model 1")), 1);
    QCOMPARE(inst.countInLog(QStringLiteral("2  U3V  key-b spare SN-2 Vendor B Model 2")), 1);
    // The lower camera opens on its own thread while the rest starts.
    QTRY_COMPARE_WITH_TIMEOUT(
        inst.countInLog(QStringLiteral(
            "下相机 TriggerSelector (FrameStart), TriggerMode (On), AcquisitionMode (Continuous);")),
        1, 30000);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!inst.log().contains(QStringLiteral("HUARAY")), qPrintable(inst.log()));
}

void TstStartup::cameraChecksEndTheStart_data()
{
    // "library" is the fake to install, "devices" and "failures" go to it through the environment,
    // and "lines" are the log texts expected in this order.
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QString>("failures");
    QTest::addColumn<QStringList>("lines");
    const QString one = QStringLiteral("0|key-a|下相机|SN-1|Vendor|Model");
    // The library loads and a device is listed, but the call that lists devices gives an error
    // code. The message names that call and not IMV_init().
    QTest::newRow("enumeration fails")
        << FakeImv::fullLibrary() << one << QStringLiteral("IMV_EnumDevices=-101")
        << QStringList{QStringLiteral("Failed to IMV_EnumDevices(); Install Huaray Camera Drivers first.")};
    // Nothing fails in the library itself; it just has no device to offer, and the message differs
    // from the one for missing drivers.
    QTest::newRow("no camera")
        << FakeImv::fullLibrary() << QString() << QString()
        << QStringList{QStringLiteral(
               "Failed to IMV_init(); Huaray Cameras are not properly installed or initialized.")};
    // One missing entry point is enough to refuse the library. The three lines follow the error
    // outwards, from the entry's name to the message for the user.
    QTest::newRow("library without IMV_Open")
        << FakeImv::libraryWithoutOpen() << one << QString()
        << QStringList{QStringLiteral("IMV entry missing: IMV_Open"),
                       QStringLiteral("IMV populate_apis() failed."),
                       QStringLiteral("Failed to IMV_init(); Install Huaray Camera Drivers first.")};
}

void TstStartup::cameraChecksEndTheStart()
{
    QFETCH(QString, library);
    QFETCH(QString, devices);
    QFETCH(QString, failures);
    QFETCH(QStringList, lines);
    Installation inst;
    useFakeSdk(inst, library, devices, failures);
    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString log = inst.log();
    // Each text is searched from where the previous one was found, so the texts must appear in the
    // order of the row. A miss gives -1 and ends the test at once, before -1 could serve as the
    // next starting point.
    qsizetype at = 0;
    for (const QString &line : lines) {
        at = log.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + QStringLiteral(" missing in order:\n") + log));
    }
    // The camera checks end the start before the program reaches its event loop.
    QVERIFY(!log.contains(QStringLiteral("app exec get")));
}

void TstStartup::pin3dClientThreadEndsAtShutdown()
{
    Installation inst;
    inst.writeConfig(
        QStringLiteral("[General]\nshimmed_card=true\ncamera_lower_use=Fake\ncamera_upper_use=Fake\n"
                       "fast_forward=1\nremote_http_port=0\nremote_ws_port=0\nis_pin3d_enabled=true\n"));
    QProcess process;
    inst.start(process);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 30000);
    // Counted without a further wait, so the client thread must have logged its start before "app
    // exec get" appears.
    QCOMPARE(inst.countInLog(QStringLiteral("Pin3D started.")), 1);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Counted after the process has ended, when no more lines can follow. Exactly one line means
    // that the thread came to its own end and was not cut off with the process.
    QCOMPARE(inst.countInLog(QStringLiteral("Pin3D finished.")), 1);
    QVERIFY(!inst.log().contains(QStringLiteral(" timeout")));
}

void TstStartup::snapshotIsStoredAtCloseAndLoadedAtStart()
{
    Installation inst;
    const QString snapshot = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"));
    // The day log is kept from run to run, so the number of "app exec get" lines equals the number
    // of starts so far: nth is 1 for the first call and 2 for the second.
    const auto runOnce = [&inst](int nth) {
        QProcess process;
        inst.start(process);
        QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), nth, 30000);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    };
    // A missing or invalid file gives an empty object, so a caller notices it by the keys that are
    // not there.
    const auto read = [&snapshot] {
        QFile file(snapshot);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    };

    // First start without a snapshot: the close writes one.
    QVERIFY(!QFile::exists(snapshot));
    runOnce(1);
    QJsonObject json = read();
    QVERIFY(json.contains(QStringLiteral("head")));
    QVERIFY(json.contains(QStringLiteral("option")));
    // QJsonObject keeps its keys sorted, and "~" comes after all ASCII letters, so as the last key
    // it must be present. The checks above make sure the list is not empty.
    QCOMPARE(json.keys().last(), QStringLiteral("~"));

    // A value edited in the file is loaded at start and stored again at close.
    QJsonObject head = json.value(QStringLiteral("head")).toObject();
    // 2468.25 is exact in binary, being 2468 plus a quarter, so it passes through the JSON text
    // and back without rounding.
    head[QStringLiteral("mileageX")] = 2468.25;
    json[QStringLiteral("head")] = head;
    json[QStringLiteral("~")] = QStringLiteral("edited");
    {
        // The block closes the file, and so writes out its buffer, before the second run reads it.
        QFile file(snapshot);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(json).toJson());
    }
    runOnce(2);
    json = read();
    QCOMPARE(json.value(QStringLiteral("head")).toObject().value(QStringLiteral("mileageX")).toDouble(),
             2468.25);
    // The program writes its own value under "~" at close. That the edited text is gone shows the
    // file was written again; otherwise the kept mileage could simply be the test's own edit.
    QVERIFY(json.value(QStringLiteral("~")).toString() != QLatin1String("edited"));
    QVERIFY(inst.log().indexOf(QStringLiteral("> init - ui")) <
            inst.log().indexOf(QStringLiteral("> uninit - ui")));
}

void TstStartup::mainWindowFailures_data()
{
    // True writes a window file with a mistake in it, and false leaves the path pointing at no
    // file.
    QTest::addColumn<bool>("broken");
    QTest::newRow("QML error") << true;
    QTest::newRow("missing file") << false;
}

void TstStartup::mainWindowFailures()
{
    QFETCH(bool, broken);
    Installation inst;
    const QString window = inst.dir.filePath(QStringLiteral("Broken.qml"));
    if (broken) {
        QFile file(window);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The unknown property stands on the fourth line of this text, which is why the log is
        // searched for the file's address followed by ":4:".
        file.write(
            "import QtQuick\nimport QtQuick.Controls\nApplicationWindow {\n    nosuchproperty: 1\n}\n");
    }
    // The variable replaces the main window the program loads, so the failure is caused without
    // touching the program's resources.
    inst.env.insert(QStringLiteral("TOVRA_TEST_MAIN_WINDOW"), window);
    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The program ends with -1, as the shutdown line at the end of this test shows; the system
    // keeps only the low eight bits of it, which gives 255.
    QCOMPARE(process.exitCode(), 255);
    const QString log = inst.log();
    if (!broken) {
        QCOMPARE(
            inst.countInLog(QStringLiteral("message box Fatal Error!: Main (%1) is not found.").arg(window)),
            1);
        // A missing file is noticed before the background threads are started, so there is nothing
        // to shut down and the later checks do not apply.
        QCOMPARE(inst.countInLog(QStringLiteral("background threads get")), 0);
        return;
    }
    // The engine reports the file as a file URL and not as a plain path, so the expected texts are
    // built from that form.
    const QString url = QUrl::fromLocalFile(window).toString();
    // One box for one failed load, the error with its file and line, the resources.
    QCOMPARE(log.count(QStringLiteral("message box ")), 1);
    // arg() replaces both places marked %1 with the same address: once in the box's sentence and
    // once in the address that follows the semicolon.
    QCOMPARE(inst.countInLog(
                 QStringLiteral("message box Error in creation.: Failed to load url (%1); %1").arg(url)),
             1);
    QVERIFY2(log.contains(url + QStringLiteral(":4:")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral(":/qt/qml/tovra/content/Main.qml")));
    QVERIFY(log.contains(QStringLiteral("Shutdown with code: -1.")));
}

// The guiless variant sets up a QCoreApplication, which gives the tests the event loop for
// processes and network without needing a display. The moc file is included below because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
