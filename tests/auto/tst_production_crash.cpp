// A production job on the simulated machine, killed with SIGKILL at random moments and
// restarted each time until it is done: nothing counted is lost or counted twice, no
// parcel id is issued twice, no part is programmed twice, the records stay whole, and
// every restart names the parts the kill left in sockets and on nozzles.
//
// The machine runs in a child process (this program, started again with
// TST_PRODUCTION_CRASH_CHILD naming the machine's folder); it reports on stdout:
//   "next <id>"        the parcel id it will hand out first
//   "left <ids>"       the parcel ids in sockets and on nozzles at start, as named
//   "named <n>"        how many parts the start-up named to the operator
//   "prog <in>:<cell>" a unit starts programming the part from that input cell
//   "running"          its first run has begun
//   "done"             the job is done
#include "ProductionWorld.h"
#include "auto/AutoProg.h"
#include "media/Parcel.h"
#include "records/DataParcelsModel.h"
#include "records/HoldersCheckpoint.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

constexpr int jobQty = 30;
constexpr int kills = 8;
const char *const childVariable = "TST_PRODUCTION_CRASH_CHILD";
const QString job = QStringLiteral("CRASH");

QMutex sayLock;

void say(const QString &line)
{
    QMutexLocker lock(&sayLock);
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString heldIds()
{
    QList<int> ids;
    for (Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->socketList())
            if (socket->isRegistered())
                ids << socket->payloadId();
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isRegistered())
            ids << nozzle->payloadId();
    std::sort(ids.begin(), ids.end());
    QStringList texts;
    for (const int id : std::as_const(ids))
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

int child(const QString &folder)
{
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false\nx.info=false"));
    const bool first = !QFile::exists(QDir(folder).filePath(QStringLiteral("lib/any.json")));
    ProductionWorld world(0.05, folder);
    Option &option = *objectRegistry.option;
    say(QStringLiteral("next %1").arg(objectRegistry.dataParcelsModel->nextParcelId()));
    say(QStringLiteral("left %1").arg(heldIds()));
    say(QStringLiteral("named %1").arg(AutoProg::leftBehind().size()));
    if (first) {
        // The operator sets the machine up once; the snapshot keeps it for every start.
        world.prepare(job, jobQty);
        world.machine->initializer->storeUi();
    }
    // The units' simulator of this process.
    option.setProgHost(QStringLiteral("127.0.0.1"));
    option.setProgPort(world.units->serverPort());
    for (Device *device : std::as_const(deviceList))
        QObject::connect(
            device, &Device::deviceStatusChanged, device,
            [device] {
                if (device->deviceStatus() != Device::DEVICE_RUNNING)
                    return;
                for (Socket *socket : device->ioCells())
                    if (const Parcel *part = socket->isRegistered() ? socket->payload() : nullptr)
                        say(QStringLiteral("prog %1:%2").arg(part->idIn()).arg(part->idInCell()));
            },
            Qt::DirectConnection);

    for (int round = 0; round < 6; ++round) {
        if (round == 0)
            say(QStringLiteral("running"));
        if (!AutoProg::leftBehind().isEmpty()) {
            const Ex cleared = world.run(objectRegistry.autoClear, 600000);
            say(QStringLiteral("clearing %1").arg(cleared.brief()));
            continue;
        }
        const Ex ex = world.run(objectRegistry.autoProg, 600000);
        say(QStringLiteral("ended %1").arg(ex.brief()));
        if (ex.error() == Exx::EX_AUTO_JOB_DONE) {
            say(QStringLiteral("done"));
            return 0;
        }
    }
    return 1;
}

// Opened for one look at the child's records, while no child runs.
class Records {
public:
    explicit Records(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
    }
    ~Records() { QSqlDatabase::removeDatabase(name); }

    QStringList column(const QString &statement) const
    {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database(name));
        if (!query.exec(statement))
            return {QStringLiteral("error: ") + statement};
        while (query.next())
            values << query.value(0).toString();
        return values;
    }
    int number(const QString &statement) const { return column(statement).value(0).toInt(); }

    // The parcel ids the last checkpoint has in sockets and on nozzles.
    QString leftInCheckpoint() const
    {
        const QByteArray text =
            column(QStringLiteral("select value from property where name = 'holders'")).value(0).toUtf8();
        const QJsonObject checkpoint = QJsonDocument::fromJson(text).object();
        QList<int> ids;
        const auto take = [&ids](const QJsonArray &places) {
            for (const QJsonValue place : places)
                if (place.toInt() > 0)
                    ids << place.toInt();
        };
        const QJsonObject sockets = checkpoint.value(QStringLiteral("sockets")).toObject();
        for (const QJsonValue unit : sockets)
            take(unit.toArray());
        take(checkpoint.value(QStringLiteral("nozzles")).toArray());
        std::sort(ids.begin(), ids.end());
        QStringList texts;
        for (const int id : std::as_const(ids))
            texts << QString::number(id);
        return texts.join(QLatin1Char(','));
    }

private:
    const QString name = QStringLiteral("crash-check");
};

// A child's stdout, line by line, as it comes.
class ChildLines {
public:
    explicit ChildLines(QProcess &process) : m_process(process) {}

    // Waits up to ms for a line starting with prefix; its rest, or none.
    std::optional<QString> waitFor(const QString &prefix, int ms)
    {
        QDeadlineTimer limit(ms);
        for (;;) {
            while (m_next < m_lines.size()) {
                const QString line = m_lines.at(m_next++);
                if (line.startsWith(prefix))
                    return line.mid(prefix.size());
            }
            if (limit.hasExpired() || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(int(std::clamp<qint64>(limit.remainingTime(), 1, 200)));
            take();
        }
    }
    void take()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
        }
    }
    const QStringList &lines() const { return m_lines; }

private:
    QProcess &m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    qsizetype m_next = 0;
};

} // namespace

class TstProductionCrash : public QObject {
    Q_OBJECT

private slots:
    void killedJobLosesNothingAndDoesNothingTwice();
};

void TstProductionCrash::killedJobLosesNothingAndDoesNothingTwice()
{
    QTemporaryDir folder;
    const QString db = QDir(folder.path()).filePath(QStringLiteral("sessions.db"));
    QStringList programmed;
    int killed = 0;
    int named = 0;
    bool done = false;
    for (int life = 0; life < kills + 4 && !done; ++life) {
        QString expectedLeft;
        int largestId = 0;
        if (life > 0) {
            const Records records(db);
            expectedLeft = records.leftInCheckpoint();
            largestId = records.number(QStringLiteral("select coalesce(max(parcel_id), 0) from parcel"));
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), folder.path());
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(process.waitForStarted(30000));
        ChildLines lines(process);

        const std::optional<QString> next = lines.waitFor(QStringLiteral("next "), 120000);
        QVERIFY2(next, qPrintable(QStringLiteral("life %1 did not start").arg(life)));
        // Every id handed out before is filed: the new life starts above them all.
        QVERIFY2(next->toInt() > largestId, qPrintable(QStringLiteral("%1 <= %2").arg(*next).arg(largestId)));
        const std::optional<QString> left = lines.waitFor(QStringLiteral("left "), 10000);
        QVERIFY(left);
        QCOMPARE(*left, expectedLeft);
        const std::optional<QString> namedCount = lines.waitFor(QStringLiteral("named "), 10000);
        QVERIFY(namedCount);
        QCOMPARE(namedCount->toInt(), expectedLeft.isEmpty() ? 0 : int(expectedLeft.split(',').size()));
        named += namedCount->toInt();
        QVERIFY(lines.waitFor(QStringLiteral("running"), 120000));

        if (killed < kills) {
            // Somewhere in the run: a pick, a place, a count, a unit programming.
            const int after = QRandomGenerator::global()->bounded(300, 5000);
            done = lines.waitFor(QStringLiteral("done"), after).has_value();
            if (!done) {
                ::kill(pid_t(process.processId()), SIGKILL);
                ++killed;
            }
        } else {
            done = lines.waitFor(QStringLiteral("done"), 600000).has_value();
            QVERIFY2(done, qPrintable(lines.lines().join(QLatin1Char('\n'))));
        }
        QVERIFY(process.waitForFinished(60000));
        lines.take();
        if (done)
            QCOMPARE(process.exitCode(), 0);
        for (const QString &line : lines.lines())
            if (line.startsWith(QStringLiteral("prog ")))
                programmed << line.mid(5);
    }
    QVERIFY(done);
    QVERIFY(killed >= 3);

    const Records records(db);
    QCOMPARE(records.column(QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
    const int pass = records.number(QStringLiteral("select pass from job9 where name = 'CRASH'"));
    const int fail = records.number(QStringLiteral("select fail from job9 where name = 'CRASH'"));
    QCOMPARE(pass, jobQty);
    // Each part counted once: the counts are exactly the parts on their final places.
    QCOMPARE(records.number(
                 QStringLiteral("select count(*) from parcel where output = %1").arg(int(Io::IOIDTRAYM))),
             pass);
    QCOMPARE(records.number(QStringLiteral("select count(*) from parcel where output = %1 and code = 0")
                                .arg(int(Io::IOIDTRAYM))),
             pass);
    QCOMPARE(records.number(QStringLiteral("select count(*) from parcel where output >= 0 and output != %1")
                                .arg(int(Io::IOIDTRAYM))),
             fail);
    QCOMPARE(records.number(QStringLiteral("select sum(pass) from session9")), pass);
    QCOMPARE(records.number(QStringLiteral("select sum(fail) from session9")), fail);
    QCOMPARE(records.number(QStringLiteral("select pass from project9")), pass);
    // No part programmed twice: every programming was of a part from a pocket of its own.
    QStringList once = programmed;
    once.removeDuplicates();
    QCOMPARE(once.size(), programmed.size());
    QVERIFY(programmed.size() >= pass);
    qInfo() << "kills" << killed << "parts named at restarts" << named << "programmed" << programmed.size()
            << "pass" << pass << "fail" << fail;
}

int main(int argc, char *argv[])
{
    if (const QByteArray folder = qgetenv(childVariable); !folder.isEmpty()) {
        QGuiApplication app(argc, argv);
        return child(QString::fromLocal8Bit(folder));
    }
    QCoreApplication app(argc, argv);
    TstProductionCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_production_crash.moc"
