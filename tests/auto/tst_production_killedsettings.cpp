// The program killed with SIGKILL after the operator changed options, a unit's switch and
// the job, idle and during a run, and right after a hard reset, and started again in the
// same data folder each time: the next start has the changes, and nothing the reset took
// away. The child is this executable with "--settings": the whole simulated machine in
// one process, as the program runs it.

#include "ProductionWorld.h"
#include "media/Cell.h"
#include "records/DataParcelsModel.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {

const char *settingsArgument = "--settings";

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Serves events until the parent kills the child.
[[noreturn]] void awaitKill()
{
    for (;;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The settings campaign's child: says what it came up with, then takes its step and
// waits for the kill. "change": the operator's changes, idle; "run": other changes, then
// a run with one more change in it; "reset": a hard reset; "report": nothing more.
int runSettingsChild(const QString &folder, const QString &step)
{
    ProductionWorld world(0.1, {}, folder);
    Option &option = *objectRegistry.option;
    int held = 0;
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            held += cell->isRegistered() ? 1 : 0;
    for (Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            held += socket->isRegistered() ? 1 : 0;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        held += nozzle->isRegistered() ? 1 : 0;
    say(QStringLiteral("found %1 %2 %3 left %4 held %5")
            .arg(option.maxFailInRow())
            .arg(deviceList.at(3)->isUsed() ? QStringLiteral("on") : QStringLiteral("off"),
                 objectRegistry.job->name())
            .arg(objectRegistry.dataParcelsModel->leftBehind().size())
            .arg(held));
    // Long enough for the store that follows a change, however loaded the machine.
    const auto settle = [] { QTest::qWait(1500); };
    if (step == QLatin1String("change")) {
        world.prepare(QStringLiteral("idle-job"), 40);
        option.setMaxFailInRow(7);
        deviceList.at(3)->setIsUsed(false);
        settle();
        say(QStringLiteral("changed"));
        awaitKill();
    }
    if (step == QLatin1String("run")) {
        world.prepare(QStringLiteral("run-job"), 40);
        deviceList.at(3)->setIsUsed(false);
        bool changed = false;
        world.run(objectRegistry.autoProg, 600000, [&] {
            if (changed || objectRegistry.job->pass() < 1)
                return;
            changed = true;
            option.setMaxFailInRow(9);
            settle();
            say(QStringLiteral("changed"));
        });
        awaitKill();
    }
    if (step == QLatin1String("reset")) {
        world.machine->initializer->hardResetUi();
        say(QStringLiteral("reset"));
        awaitKill();
    }
    if (step == QLatin1String("post")) {
        // A line controller's job and option, each answered; the kill follows at once.
        const int job =
            world.machine->post(QStringLiteral("/job"), R"({"name":"posted-job","qty":33,"is_total":false})");
        const int options = world.machine->post(QStringLiteral("/options"), R"({"maxFailInRow":5})");
        say(QStringLiteral("posted %1 %2").arg(job).arg(options));
        // No event is served any more: what is on disk now is what was stored before the
        // answers.
        for (;;)
            QThread::sleep(1);
    }
    return 0;
}

} // namespace

class TstProductionKilledSettings : public QObject {
    Q_OBJECT

private slots:
    void settingsAndResetsOutliveAKill();
};

void TstProductionKilledSettings::settingsAndResetsOutliveAKill()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each step's child: what it found at start, then killed once it has done its step.
    struct Step {
        const char *name;
        const char *found;
        const char *done;
    };
    const Step steps[] = {
        {"change", nullptr, "changed"},
        // The idle changes, and the job the window opened.
        {"run", "found 7 off idle-job", "changed"},
        // The change made during the run; the run's parts are left where the kill found them.
        {"reset", "found 9 off run-job", "reset"},
        // A hard reset takes every part out and every setting back to the factory's.
        {"post", "found 4 on", "posted 200 200"},
        // What the line controller was answered was stored before the answer.
        {"report", "found 5 on posted-job", nullptr},
    };
    for (const Step &step : steps) {
        QProcess child;
        startQuietChild(child, {QLatin1String(settingsArgument), dir.path(), QLatin1String(step.name)});
        QVERIFY(child.waitForStarted(30000));
        QStringList lines;
        const QString awaited = QLatin1String(step.done ? step.done : "found");
        QDeadlineTimer limit(300000);
        while (!lines.contains(awaited) && !lines.join('\n').contains(awaited) &&
               child.state() != QProcess::NotRunning && !limit.hasExpired()) {
            child.waitForReadyRead(200);
            while (child.canReadLine())
                lines << QString::fromUtf8(child.readLine()).trimmed();
        }
        if (step.done)
            child.kill();
        QVERIFY(child.waitForFinished(60000));
        while (child.canReadLine())
            lines << QString::fromUtf8(child.readLine()).trimmed();
        const QString all = lines.join('\n') + QString::fromUtf8(child.readAllStandardError()).right(3000);
        if (step.found) {
            const QString found = lines.filter(QRegularExpression(QStringLiteral("^found "))).value(0);
            QVERIFY2(found.startsWith(QLatin1String(step.found)),
                     qPrintable(step.name + QStringLiteral(": ") + all));
            if (!step.done)
                QVERIFY2(found.endsWith(QLatin1String(" left 0 held 0")), qPrintable(all));
        }
        if (step.done)
            QVERIFY2(lines.contains(QLatin1String(step.done)),
                     qPrintable(step.name + QStringLiteral(": ") + all));
    }
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], settingsArgument) == 0) {
        QGuiApplication app(argc, argv);
        return runSettingsChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QGuiApplication app(argc, argv);
    TstProductionKilledSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_killedsettings.moc"
