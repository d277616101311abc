// The real program under remote load: a SIGTERM ends it cleanly and the snapshot is
// stored whole, also when clients hold nearly every descriptor it may open, and also
// after a client has switched every debug line on.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include "Installation.h"

#include <csignal>
#include <sys/resource.h>

namespace {

// The port of the latest "daemon started" line, 0 until there is one more than seen.
int startedPort(const Installation &inst, int nth)
{
    static const QRegularExpression started(
        QStringLiteral(" > daemon started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
    int seen = 0;
    int port = 0;
    for (const QString &line : inst.logLines())
        if (const auto match = started.match(line); match.hasMatch()) {
            ++seen;
            port = match.captured(1).toInt();
        }
    return seen >= nth ? port : 0;
}

void serve(int ms)
{
    QDeadlineTimer limit(ms);
    while (!limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

class TstRemoteShutdown : public QObject {
    Q_OBJECT

private slots:
    void sigtermUnderLoad_data();
    void sigtermUnderLoad();
    void sigtermAfterDebugRules();
};

void TstRemoteShutdown::sigtermUnderLoad_data()
{
    QTest::addColumn<int>("fileLimit");
    QTest::addColumn<int>("idleConnections");
    QTest::newRow("usual file limit") << 0 << 20;
    QTest::newRow("file limit 300, 290 idle connections") << 300 << 290;
}

void TstRemoteShutdown::sigtermUnderLoad()
{
    QFETCH(int, fileLimit);
    QFETCH(int, idleConnections);
    constexpr int rounds = 8;
    Installation inst;
    const QString snapshot = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"));
    for (int round = 1; round <= rounds; ++round) {
        QProcess process;
        if (fileLimit > 0)
            process.setChildProcessModifier([fileLimit] {
                const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        inst.start(process);
        int port = 0;
        QTRY_VERIFY_WITH_TIMEOUT((port = startedPort(inst, round)) > 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), round, 60000);

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < idleConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        }
        QTcpSocket burst;
        burst.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(burst.waitForConnected(10000));
        burst.write(QByteArray("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(3000));
        QTcpSocket writes;
        writes.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(writes.waitForConnected(10000));
        const QByteArray body = R"({"speed":1,"cvThreshold":0.5})";
        writes.write(QByteArray("POST /options HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n" + body)
                         .repeated(20) +
                     "GET /property HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answers;
        QByteArray written;
        // The snapshot must keep a write the program has acknowledged; one it has not
        // answered yet may rightly be lost to the close, so the close waits for one answer.
        QDeadlineTimer busy(60000);
        while ((!answers.contains("activeId") || !written.contains("HTTP/1.1 200")) && !busy.hasExpired()) {
            serve(5);
            answers += burst.readAll();
            written += writes.readAll();
        }
        QVERIFY(answers.contains("activeId"));
        QVERIFY(written.contains("HTTP/1.1 200"));
        serve(20 * round);

        ::kill(pid_t(process.processId()), SIGTERM);
        // The clients keep sending and reading while the program ends.
        QDeadlineTimer ending(60000);
        while (process.state() != QProcess::NotRunning && !ending.hasExpired()) {
            serve(5);
            burst.readAll();
            writes.readAll();
            process.waitForFinished(5);
        }
        QJsonObject json;
        const QString problem = inst.closeProblem(process, snapshot, json);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + problem));
        QCOMPARE(json.value(QStringLiteral("option")).toObject().value(QStringLiteral("speed")).toInt(), 1);
    }
}

// Every debug line switched on over the route, then a close: the message handler takes
// the lines Qt's own objects write as they go away at the exit, after main has returned,
// and the program still exits 0 with its snapshot stored.
void TstRemoteShutdown::sigtermAfterDebugRules()
{
    Installation inst;
    const QString snapshot = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"));
    QProcess process;
    inst.start(process);
    int port = 0;
    QTRY_VERIFY_WITH_TIMEOUT((port = startedPort(inst, 1)) > 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 60000);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(client.waitForConnected(10000));
    const QByteArray body = R"({"rules":"*.debug=true"})";
    client.write("POST /logging/set_filter_rules HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    for (QDeadlineTimer limit(30000); !answer.contains("\"ack\"") && !limit.hasExpired();) {
        serve(5);
        answer += client.readAll();
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("\"ack\""), answer.constData());
    // Some debug lines of the program's own running, as a controller asking meanwhile makes.
    serve(500);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    QJsonObject json;
    const QString problem = inst.closeProblem(process, snapshot, json);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TstRemoteShutdown)
#include "tst_remote_shutdown.moc"
