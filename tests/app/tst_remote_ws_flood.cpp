// The real program with its push port flooded by silent connections and its file limit
// lowered: the HTTP port still answers a halt, and a SIGTERM still stores the snapshot.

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

// The port of the first log line that matches pattern (one capture), 0 until there is one.
int loggedPort(const Installation &inst, const QRegularExpression &pattern)
{
    for (const QString &line : inst.logLines())
        if (const auto match = pattern.match(line); match.hasMatch())
            return match.captured(1).toInt();
    return 0;
}

void serve(int ms)
{
    QDeadlineTimer limit(ms);
    while (!limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds until /halt is answered 200; -1 when it is not within the limit.
qint64 haltAnswerMs(int port, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    socket.write("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    QDeadlineTimer limit(limitMs);
    while (!answer.contains("\r\n\r\n") && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        answer += socket.readAll();
    }
    return answer.startsWith("HTTP/1.1 200") ? clock.elapsed() : -1;
}

} // namespace

class TstRemoteWsFlood : public QObject {
    Q_OBJECT

private slots:
    void silentPushClientsKeepNothingOut();
};

void TstRemoteWsFlood::silentPushClientsKeepNothingOut()
{
    constexpr int fileLimit = 1024;
    constexpr int silentClients = 1000;
    Installation inst;
    const QString snapshot = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"));
    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    inst.start(process);
    static const QRegularExpression daemonStarted(
        QStringLiteral(" > daemon started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
    static const QRegularExpression wsStarted(QStringLiteral(" > ws started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
    int httpPort = 0;
    int wsPort = 0;
    QTRY_VERIFY_WITH_TIMEOUT((httpPort = loggedPort(inst, daemonStarted)) > 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT((wsPort = loggedPort(inst, wsStarted)) > 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), 1, 60000);

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < silentClients; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, quint16(wsPort));
    }
    // While the flood is held and after its handshakes have run out, a halt is answered.
    for (int round = 0; round < 4; ++round) {
        serve(1500);
        const qint64 ms = haltAnswerMs(httpPort, 10000);
        QVERIFY2(ms >= 0, qPrintable(QStringLiteral("round %1").arg(round)));
        qInfo() << "halt answered in" << ms << "ms";
    }
    // Connections the program has not yet accepted look open from here as well: the
    // count is told, not judged.
    qInfo() << "silent connections still open:"
            << std::count_if(silent.begin(), silent.end(), [](const auto &socket) {
                   return socket->state() == QAbstractSocket::ConnectedState;
               });

    ::kill(pid_t(process.processId()), SIGTERM);
    QDeadlineTimer ending(60000);
    while (process.state() != QProcess::NotRunning && !ending.hasExpired()) {
        serve(5);
        process.waitForFinished(5);
    }
    QJsonObject json;
    const QString problem = inst.closeProblem(process, snapshot, json);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TstRemoteWsFlood)
#include "tst_remote_ws_flood.moc"
