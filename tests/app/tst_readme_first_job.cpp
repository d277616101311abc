#include "PrivateLoopback.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The README's first job over HTTP, pasted as a newcomer pastes it: the block is taken
// from the README as it stands and run by bash beside the simulated machine, which
// scripts/sim-machine.sh starts as run-sim.sh does, on the README's ports, in a fresh
// data folder, once the README's own check says the machine is idle. The block must end
// with the job's counts and "Job done." from the log, and every member of the job's
// answer is explained on the route page.
class TstReadmeFirstJob : public QObject {
    Q_OBJECT

public:
    // The README's ports on a loopback of the test's own: the simulated machine the README
    // starts may be running on the host meanwhile.
    static void initMain() { PrivateLoopback::forTest(); }

private slots:
    void httpBlockRunsAsWritten();
    void stopInTheFirstMomentsLeavesNothingRunning_data();
    void stopInTheFirstMomentsLeavesNothingRunning();

private:
    static QString readme();
    static QString httpBlock();
    // scripts/sim-machine.sh's environment with its ".sim/" in dir, none of the tovra_
    // settings the test runs with, and the start of the script in it.
    static QProcessEnvironment simEnvironment(const QTemporaryDir &dir);
    static void startSimMachine(QProcess &script, const QProcessEnvironment &env);
};

QProcessEnvironment TstReadmeFirstJob::simEnvironment(const QTemporaryDir &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("tovra_"), Qt::CaseInsensitive))
            env.remove(name);
    env.insert(QStringLiteral("SIM_ROOT"), dir.filePath(QStringLiteral(".sim")));
    env.insert(QStringLiteral("SIM_BUILD_DIR"), QStringLiteral(HANDLER_BINARY_DIR));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOVRA_TEST_GUARD_NAME"), dir.path());
    return env;
}

void TstReadmeFirstJob::startSimMachine(QProcess &script, const QProcessEnvironment &env)
{
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(HANDLER_SOURCE_DIR "/scripts/sim-machine.sh")});
}

QString TstReadmeFirstJob::readme()
{
    QFile file(QStringLiteral(HANDLER_SOURCE_DIR "/README.md"));
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TstReadmeFirstJob::httpBlock()
{
    const QString text = readme();
    const qsizetype section = text.indexOf(QLatin1String("**The same over HTTP**"));
    if (section < 0)
        return {};
    const QLatin1String fence("```sh\n");
    const qsizetype from = text.indexOf(fence, section);
    const qsizetype to = text.indexOf(QLatin1String("```"), from + fence.size());
    return from < 0 || to < 0 ? QString() : text.mid(from + fence.size(), to - from - fence.size());
}

void TstReadmeFirstJob::httpBlockRunsAsWritten()
{
    const QString block = httpBlock();
    QVERIFY2(block.contains(QLatin1String("curl")), "README.md has no first job over HTTP");
    static const QRegularExpression baseLine(QStringLiteral(R"(^base=http://127\.0\.0\.1:(\d+)$)"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch base = baseLine.match(block);
    QVERIFY2(base.hasMatch(), qPrintable(block));
    const int port = base.captured(1).toInt();
    // Without a loopback of its own, a port held on the host leaves nothing to test.
    if (const QString held = PrivateLoopback::heldPorts({quint16(port), 8080, 8081, 8082}); !held.isEmpty())
        QSKIP(qPrintable(held));

    // The README's ".sim/" is this folder's: the block's relative paths find its log.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QProcessEnvironment env = simEnvironment(dir);
    QProcess machine;
    startSimMachine(machine, env);
    QVERIFY(machine.waitForStarted(30000));
    const auto machineOutput = [&machine] { return QString::fromLocal8Bit(machine.readAll().right(6000)); };

    // The newcomer pastes the block once the README's check says the machine is idle:
    // "`curl -s <url>` answers `<answer>`" before the block.
    const QString text = readme();
    static const QRegularExpression check(QStringLiteral("`(curl -s [^`]+/active_id)` answers\\s+`([^`]+)`"));
    const QRegularExpressionMatch idle =
        check.match(text.mid(text.indexOf(QLatin1String("**The same over HTTP**"))));
    QVERIFY2(idle.hasMatch(), "README.md gives no check that the machine is idle before the block");
    const auto answered = [&] {
        QProcess curl;
        curl.start(QStringLiteral("bash"), {QStringLiteral("-c"), idle.captured(1)});
        curl.waitForFinished(15000);
        return QString::fromUtf8(curl.readAllStandardOutput()).trimmed();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(answered() == idle.captured(2) || machine.state() == QProcess::NotRunning,
                              "the machine did not come up idle", 120000);
    QVERIFY2(machine.state() == QProcess::Running, qPrintable(machineOutput()));

    // Pasted twice, as a newcomer does who wants to see it again: the second paste posts the
    // same job, which is done, so it must print its own single "Job done." and leave the
    // counts, never the first run's lines reading as a second success.
    const auto pasteBlock = [&](QString *out) {
        QProcess paste;
        paste.setProcessEnvironment(env);
        paste.setWorkingDirectory(dir.path());
        paste.setProcessChannelMode(QProcess::MergedChannels);
        paste.start(QStringLiteral("bash"), {QStringLiteral("-c"), block});
        if (!paste.waitForStarted(30000))
            return false;
        const bool ended = paste.waitForFinished(240000);
        *out = QString::fromUtf8(paste.readAll());
        if (!ended)
            paste.kill();
        return ended && paste.exitStatus() == QProcess::NormalExit && paste.exitCode() == 0;
    };
    QString out;
    QString again;
    const bool first = pasteBlock(&out);
    const bool second = first && pasteBlock(&again);

    machine.terminate();
    const bool closed = machine.waitForFinished(120000);
    const QString machineLines = machineOutput();
    QVERIFY2(first,
             qPrintable(QStringLiteral("the block did not end well (the run never reached activity 4?):\n") +
                        out));
    QVERIFY2(second, qPrintable(QStringLiteral("the second paste did not end well:\n") + again));

    // Each answer on a line of its own; the job's answer is the one naming "demo" with
    // counts, the log's line last.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 8, qPrintable(out));
    QVERIFY2(lines.last().contains(QLatin1String("Job done.")), qPrintable(out));
    const QJsonObject job = QJsonDocument::fromJson(lines.at(lines.size() - 2).toUtf8()).object();
    QVERIFY2(job.value("name") == QLatin1String("demo"), qPrintable(out));
    // The job counts passed parts only ("is_total":false): it is done at its quantity.
    QVERIFY2(job.value("qty").toInt() == 8 && job.value("pass").toInt() == 8, qPrintable(out));

    const QStringList againLines = again.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(againLines.size() >= 8 && againLines.last().contains(QLatin1String("Job done.")),
             qPrintable(again));
    QCOMPARE(againLines.filter(QStringLiteral("Job done")).size(),
             lines.filter(QStringLiteral("Job done")).size());
    QVERIFY2(againLines.last() != lines.last(), qPrintable(out + QStringLiteral("\n--- again:\n") + again));
    const QJsonObject jobAgain =
        QJsonDocument::fromJson(againLines.at(againLines.size() - 2).toUtf8()).object();
    for (const char *count : {"qty", "pass", "fail"})
        QVERIFY2(jobAgain.value(count) == job.value(count), qPrintable(again));

    // The route page's row of GET /job names every member, a unit's counters included.
    QFile routes(QStringLiteral(HANDLER_SOURCE_DIR "/docs/remote.md"));
    QVERIFY(routes.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString jobRow = QString::fromUtf8(routes.readAll())
                               .split(QLatin1Char('\n'))
                               .filter(QRegularExpression(QStringLiteral(R"(^\| GET \| `/job` \|)")))
                               .value(0);
    QStringList members = job.keys();
    const QJsonObject unit = job.value("counter").toObject().value("D0").toObject();
    QVERIFY2(!unit.isEmpty(), qPrintable(out));
    members += unit.keys();
    for (const QString &member : std::as_const(members))
        QVERIFY2(jobRow.contains(QLatin1Char('`') + member + QLatin1Char('`')),
                 qPrintable(member + QStringLiteral(" is not explained in: ") + jobRow));

    QVERIFY2(closed, qPrintable(machineLines));
    QCOMPARE(machine.exitStatus(), QProcess::NormalExit);
    QVERIFY2(machine.exitCode() == 0, qPrintable(machineLines));
}

// The processes whose environment names this folder: what scripts/sim-machine.sh started
// for a data folder of the test's own.
static QList<qint64> startedFor(const QString &folder)
{
    QList<qint64> pids;
    const QByteArray mark = "TMPDIR=" + folder.toLocal8Bit() + "/tmp";
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> vars = environ.readAll().split('\0');
        if (vars.contains(mark))
            pids << pid;
    }
    return pids;
}

void TstReadmeFirstJob::stopInTheFirstMomentsLeavesNothingRunning_data()
{
    QTest::addColumn<QString>("moment");
    // Its data folder made: the first thing it does.
    QTest::newRow("once its folder is made") << "folder";
    QTest::newRow("once the units serve") << "units";
}

// Ctrl+C or SIGTERM in the script's first moments, before its machine runs: what it had
// started (the units' simulator) goes with it, nothing more is started, and it exits 0 as
// any close by a signal does.
void TstReadmeFirstJob::stopInTheFirstMomentsLeavesNothingRunning()
{
    QFETCH(QString, moment);
    if (const QString held = PrivateLoopback::heldPorts({8080, 8081, 8082}); !held.isEmpty())
        QSKIP(qPrintable(held));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral(".sim"));
    QProcess script;
    // A failing check leaves nothing behind either: the script is stopped as a user stops it.
    const auto stop = qScopeGuard([&script] {
        if (script.state() != QProcess::NotRunning) {
            script.terminate();
            script.waitForFinished(120000);
        }
    });
    startSimMachine(script, simEnvironment(dir));
    QVERIFY(script.waitForStarted(30000));
    if (moment == QLatin1String("folder"))
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root + QStringLiteral("/share/halvorin-zn42/config.ini")),
                                 60000);
    // The simulator's own line says it serves.
    const auto serving = [&root] {
        QFile said(root + QStringLiteral("/tmp/sim-units.out"));
        return said.open(QIODevice::ReadOnly) && said.readAll().contains("sim-units: programmer units");
    };
    if (moment == QLatin1String("units"))
        QTRY_VERIFY_WITH_TIMEOUT(serving(), 60000);
    script.terminate();
    QVERIFY(script.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(script.readAll());
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QVERIFY2(script.exitCode() == 0,
             qPrintable(QString::number(script.exitCode()) + QLatin1Char('\n') + out));
    // The simulator has gone with it, given the moment its own close takes.
    QTRY_VERIFY2_WITH_TIMEOUT(startedFor(root).isEmpty(), qPrintable(out), 10000);
}

QTEST_MAIN(TstReadmeFirstJob)
#include "tst_readme_first_job.moc"
