// The real program with its push port flooded by silent connections and its file limit
// lowered: the HTTP port still answers a halt, and a SIGTERM still stores the snapshot.
// And the real program's log while clients without the token flood either port.

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include "Installation.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

void serve(int ms)
{
    QDeadlineTimer limit(ms);
    while (!limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds until /halt is answered 200; -1 when it is not within the limit.
qint64 haltAnswerMs(int port, int limitMs, const QByteArray &headers = {}, QByteArray *got = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    socket.write("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    QByteArray answer;
    QDeadlineTimer limit(limitMs);
    while (!answer.contains("\r\n\r\n") && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        answer += socket.readAll();
    }
    if (got)
        *got = answer;
    return answer.startsWith("HTTP/1.1 200") ? clock.elapsed() : -1;
}

// Sends request on one connection after another from a few threads for ms, each time
// until the answer's head (and, after a 101, the first bytes of the next protocol) is
// in, then closes it. The number of answers that start with expected. Paced to 300
// connections a second: each closed one keeps its port a minute, and the machine's
// ports are shared with the other tests.
int flood(int port, const QByteArray &request, const QByteArray &expected, int ms)
{
    constexpr int threadCount = 3;
    constexpr int perSecond = 100; // each
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QElapsedTimer clock;
            clock.start();
            for (qint64 sent = 0; clock.elapsed() < ms; ++sent) {
                while (sent * 1000 > clock.elapsed() * perSecond)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                const timeval wait{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
                    QByteArray answer;
                    char buffer[4096];
                    for (;;) {
                        const qsizetype end = answer.indexOf("\r\n\r\n");
                        if (end >= 0 && (!answer.startsWith("HTTP/1.1 101") || answer.size() >= end + 6))
                            break;
                        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                        if (got <= 0)
                            break;
                        answer.append(buffer, got);
                    }
                    if (answer.startsWith(expected))
                        ++answered;
                }
                ::close(fd);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    return answered;
}

} // namespace

class TstRemoteWsFlood : public QObject {
    Q_OBJECT

private slots:
    void silentPushClientsKeepNothingOut();
    void floodsWithoutTheTokenWriteLittleLog_data();
    void floodsWithoutTheTokenWriteLittleLog();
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
    const auto [httpPort, wsPort] = inst.servingPorts();
    QVERIFY(httpPort > 0 && wsPort > 0);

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

void TstRemoteWsFlood::floodsWithoutTheTokenWriteLittleLog_data()
{
    QTest::addColumn<bool>("pushPort");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("kinds");
    const QByteArray handshake(
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n");
    QTest::newRow("foreign Origin") << true
                                    << "GET /?token=s3cret HTTP/1.1\r\nHost: 127.0.0.1\r\n" + handshake +
                                           "Origin: http://evil.example/" + QByteArray(4000, 'o') + "\r\n\r\n"
                                    << QByteArray("HTTP/1.1 403")
                                    << QStringList{QStringLiteral("onOriginAuthenticationRequired"),
                                                   QStringLiteral("ws refused")};
    QTest::newRow("wrong token") << true
                                 << "GET /?token=wrong HTTP/1.1\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n"
                                 << QByteArray("HTTP/1.1 101") << QStringList{QStringLiteral("ws refused")};
    QTest::newRow("upgrade on the HTTP port")
        << false << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + handshake + "\r\n"
        << QByteArray("HTTP/1.1 400") << QStringList{QStringLiteral("request refused")};
}

void TstRemoteWsFlood::floodsWithoutTheTokenWriteLittleLog()
{
    QFETCH(bool, pushPort);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, kinds);
    constexpr int floodMs = 20000;
    Installation inst;
    {
        QFile config(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/config.ini")));
        QVERIFY(config.open(QIODevice::Append));
        config.write("remote_token=s3cret\n");
    }
    QProcess process;
    inst.start(process);
    const auto [httpPort, wsPort] = inst.servingPorts();
    QVERIFY(httpPort > 0 && wsPort > 0);
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(20000);
    });
    const qint64 before = inst.logBytes();
    const qsizetype linesBefore = inst.logLines().size();
    const int answered = flood(pushPort ? wsPort : httpPort, request, answer, floodMs);
    const qint64 grown = inst.logBytes() - before;
    const QStringList lines = inst.logLines().mid(linesBefore);
    qInfo() << answered << "answers," << grown << "bytes of log in" << lines.size() << "lines";
    // Without the bound each wrote one line or more; a loaded machine still sends a
    // thousand.
    QVERIFY2(answered >= 1000, qPrintable(QString::number(answered)));
    QVERIFY2(grown < 1000 * 1000, qPrintable(QStringLiteral("%1 bytes for %2 answers: %3")
                                                 .arg(grown)
                                                 .arg(answered)
                                                 .arg(lines.mid(0, 20).join(QLatin1Char('\n')))));
    // A few lines each window, not one each time; what was held back is counted, and
    // about the client that caused it.
    QVERIFY2(lines.size() < 300, qPrintable(QString::number(lines.size())));
    for (const QString &kind : std::as_const(kinds))
        QVERIFY2(lines.filter(QStringLiteral("more warnings about 127.0.0.1 (") + kind).size() > 0,
                 qPrintable(kind + QLatin1Char('\n') + lines.mid(0, 40).join(QLatin1Char('\n'))));
    // The program still answers the token.
    QByteArray halt;
    QVERIFY2(haltAnswerMs(httpPort, 10000, "Authorization: Bearer s3cret\r\n", &halt) >= 0,
             qPrintable(QString::fromLatin1(halt) +
                        inst.logLines().mid(inst.logLines().size() - 20).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TstRemoteWsFlood)
#include "tst_remote_ws_flood.moc"
