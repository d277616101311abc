// The log that clients can cause, from many addresses at once: refused and
// unauthenticated clients, and the routine lines of authorised ones, all stay within
// the one bound every client shares, measured in the bytes the program's own message
// handler writes to its file.

#include "RemoteWorld.h"

#include "LogFileCapture.h"
#include "remote/LogThrottle.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTest>

namespace {

const QByteArray token("s3cret");

// The longest a line about a client may be: the line's prefix, the program's words, and
// at most two texts of the client, each cut short.
constexpr qint64 longestLine = 200 + 2 * outsideTextLimit;

// What the shared bound lets through in so long: each window begun gives its lines and
// the one line counting what it held back.
qint64 boundBytes(qint64 elapsedMs)
{
    const qint64 windows = elapsedMs / LogThrottle::windowMs + 2;
    return windows * (LogThrottle::sharedLinesPerWindow + 1) * longestLine;
}

QHostAddress clientAddress(int i)
{
    return QHostAddress(QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1));
}

QByteArray handshake(quint16 port, const QByteArray &query, const QByteArray &extra)
{
    return "GET /" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

// Whether a client has had all it will get: the server closed, or its answer is there
// (for a handshake taken, the close frame after it too).
bool answered(QTcpSocket &socket, const QByteArray &answer)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return true;
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    return !answer.startsWith("HTTP/1.1 101") || answer.size() > headEnd + 4;
}

// Sends request from each of count addresses of their own, batch clients at a time, and
// returns the answers' first lines.
QList<QByteArray> fromManyAddresses(quint16 port, const QByteArray &request, int count, int batch = 50)
{
    QList<QByteArray> firstLines;
    for (int first = 0; first < count; first += batch) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> answers;
        for (int i = first; i < std::min(count, first + batch); ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            if (!socket->bind(clientAddress(i)))
                qFatal("cannot bind %s", qPrintable(clientAddress(i).toString()));
            socket->connectToHost(QHostAddress::LocalHost, port);
            sockets.push_back(std::move(socket));
            answers.emplace_back();
        }
        for (auto &socket : sockets)
            if (socket->waitForConnected(10000))
                socket->write(request);
        QDeadlineTimer limit(20000);
        const auto allAnswered = [&] {
            bool all = true;
            for (size_t i = 0; i < sockets.size(); ++i) {
                answers[i] += sockets[i]->readAll();
                all = answered(*sockets[i], answers[i]) && all;
            }
            return all;
        };
        while (!allAnswered() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (size_t i = 0; i < sockets.size(); ++i) {
            firstLines.append(answers[i].left(answers[i].indexOf("\r\n")));
            sockets[i]->abort();
        }
    }
    return firstLines;
}

} // namespace

class TstLogBound : public QObject {
    Q_OBJECT

private slots:
    void refusedClientsFromManyAddresses_data();
    void refusedClientsFromManyAddresses();
    void authorisedRoutineRequests_data();
    void authorisedRoutineRequests();
    void countOfAClientThatStopsIsWritten();
};

void TstLogBound::refusedClientsFromManyAddresses_data()
{
    QTest::addColumn<bool>("pushPort");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("logged");
    const QByteArray host("Host: 127.0.0.1\r\n");
    QTest::newRow("no token, long path")
        << false << "GET /active_id?" + QByteArray(700, 'p') + " HTTP/1.1\r\n" + host + "\r\n"
        << QByteArray("HTTP/1.1 401") << QStringLiteral("request refused:");
    QTest::newRow("wrong token") << false
                                 << "GET /active_id HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                                        QByteArray(700, 'w') + "\r\n\r\n"
                                 << QByteArray("HTTP/1.1 401") << QStringLiteral("request refused:");
    QTest::newRow("foreign origin") << false
                                    << "GET /active_id HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                                           token + "\r\nOrigin: http://evil.example/" +
                                           QByteArray(4000, 'o') + "\r\n\r\n"
                                    << QByteArray("HTTP/1.1 403") << QStringLiteral("request refused:");
    QTest::newRow("bad head") << false << "GET /active_id HTTP/1.1\r\n" + host + "X-Bad : 1\r\n\r\n"
                              << QByteArray("HTTP/1.1 400") << QStringLiteral("request refused:");
    QTest::newRow("body too large") << false
                                    << "POST /" + QByteArray(700, 'b') + " HTTP/1.1\r\n" + host +
                                           "Content-Length: 900000000\r\n\r\n"
                                    << QByteArray("HTTP/1.1 4") << QString();
    // Handshakes on the push port: refused while Qt reads them, or once taken.
    QTest::newRow("handshake, foreign origin")
        << true << "Origin: http://evil.example/" + QByteArray(4000, 'o') + "\r\n"
        << QByteArray() << QStringLiteral("ws refused:");
    QTest::newRow("handshake, no token")
        << true << QByteArray() << QByteArray() << QStringLiteral("ws refused:");
}

void TstLogBound::refusedClientsFromManyAddresses()
{
    QFETCH(bool, pushPort);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QString, logged);
    RemoteWorld world("remote_token=" + token + "\n", RemoteWorld::WithDaemon | RemoteWorld::WithWs);
    if (pushPort)
        request = handshake(world.wsPort, {}, request);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.log"));
    QByteArray written;
    {
        LogFileCapture capture(path);
        // The program's own filter: no debug lines.
        QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
        QElapsedTimer elapsed;
        elapsed.start();
        constexpr int addresses = 1200;
        const QList<QByteArray> answers =
            fromManyAddresses(pushPort ? world.wsPort : world.httpPort, request, addresses);
        for (const QByteArray &first : answers)
            QVERIFY2(first.startsWith(status) || status.isEmpty(), first.constData());
        // The daemon's thread may still be writing its last lines.
        QTest::qWait(200);
        const qint64 bytes = capture.bytes();
        QVERIFY2(bytes <= boundBytes(elapsed.elapsed()),
                 qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(bytes).arg(elapsed.elapsed())));
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        written = file.readAll();
    }
    // Still told, and cut short.
    if (!logged.isEmpty())
        QVERIFY2(written.contains(logged.toUtf8()), written.left(2000).constData());
    for (const QByteArray &line : written.split('\n'))
        QVERIFY2(line.size() <= longestLine, line.constData());
}

void TstLogBound::authorisedRoutineRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("logged");
    QTest::newRow("configuration query") << QByteArray("GET") << QStringLiteral("/query/property/config")
                                         << QStringLiteral("configuration queried:");
    QTest::newRow("window shown") << QByteArray("POST") << QStringLiteral("/window/show/windowJob")
                                  << QStringLiteral("window show");
    QTest::newRow("window hidden") << QByteArray("POST") << QStringLiteral("/window/hide/windowJob")
                                   << QStringLiteral("window hide");
    // A push client that comes and goes.
    QTest::newRow("push client") << QByteArray() << QString() << QStringLiteral("socketDisconnected:");
}

void TstLogBound::authorisedRoutineRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, logged);
    RemoteWorld world("remote_token=" + token + "\n", RemoteWorld::WithDaemon | RemoteWorld::WithWs);
    world.bearer = token;
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("remote.log"));
    QByteArray written;
    {
        LogFileCapture capture(logPath);
        // The program's own filter: no debug lines.
        QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
        QElapsedTimer elapsed;
        elapsed.start();
        constexpr int requests = 300;
        if (method.isEmpty()) {
            for (int i = 0; i < requests; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, world.wsPort);
                QVERIFY(socket.waitForConnected(10000));
                socket.write(handshake(world.wsPort, "?token=" + token, {}));
                QByteArray answer;
                QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("\r\n\r\n"), 10000);
                QVERIFY2(answer.startsWith("HTTP/1.1 101"), answer.constData());
                QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 1, 10000);
                socket.abort();
                QTRY_COMPARE_WITH_TIMEOUT(world.ws->clientCount(), 0, 10000);
            }
        } else {
            for (int i = 0; i < requests; ++i)
                QCOMPARE(world.http(method, path, method == "POST" ? QByteArray("") : QByteArray()).status,
                         200);
        }
        QTest::qWait(200);
        const qint64 bytes = capture.bytes();
        QVERIFY2(bytes <= boundBytes(elapsed.elapsed()),
                 qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(bytes).arg(elapsed.elapsed())));
        QFile file(logPath);
        file.open(QIODevice::ReadOnly);
        written = file.readAll();
    }
    QVERIFY2(written.contains(logged.toUtf8()), written.left(2000).constData());
}

QTEST_MAIN(TstLogBound)
#include "tst_log_bound.moc"

// A client past its bound that then stops has what was not logged counted as its window
// ends, without coming back; one that comes back later has it counted once.
void TstLogBound::countOfAClientThatStopsIsWritten()
{
    RemoteWorld world({}, RemoteWorld::WithDaemon);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("remote.log"));
    const auto written = [&logPath] {
        QFile file(logPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    LogFileCapture capture(logPath);
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
    QElapsedTimer elapsed;
    elapsed.start();
    constexpr int past = 5;
    for (int i = 0; i < LogThrottle::warningsPerWindow + past; ++i)
        QCOMPARE(world.http("POST", "/page/switch/Nowhere", QByteArray("")).status, 200);
    QCOMPARE(written().count("page switch: no such page"), LogThrottle::warningsPerWindow);
    const QByteArray count =
        QByteArray::number(past) + " more warnings about 127.0.0.1 (unknown page) not logged";
    QVERIFY(!written().contains("not logged"));
    // The daemon's sweep runs every second: a generous bound past the window's end.
    QTRY_VERIFY_WITH_TIMEOUT(written().contains(count), LogThrottle::windowMs + 10000);
    QVERIFY2(elapsed.elapsed() >= LogThrottle::windowMs, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(world.http("POST", "/page/switch/Nowhere", QByteArray("")).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(written().count("page switch: no such page"),
                              LogThrottle::warningsPerWindow + 1, 10000);
    QCOMPARE(written().count("not logged"), 1);
}
