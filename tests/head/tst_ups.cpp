// The status pollers against loopback servers: the body as status, the failure texts at
// every tick, a reply in chunks, and replies slower than the tick.
#include "CardWorld.h"
#include "HttpTestServer.h"
#include "head/Ups.h"
#include "head/Zeziz.h"

#include <QSignalSpy>
#include <QSslError>
#include <QTest>

namespace {

// Every status the poller announced, in order.
struct StatusLog {
    // Reads the status while the signal is being emitted, so each value is noted before the next
    // replaces it. The connection keeps the address of this log, so the log must stay where it was
    // built.
    explicit StatusLog(Ups &ups)
    {
        QObject::connect(&ups, &Ups::statusChanged, &ups, [this, &ups] { seen << ups.status(); });
    }
    QStringList seen;
};

// Returns both kinds through the base type, so one test body can cover them. A name other than
// Zeziz gives a plain Ups.
std::unique_ptr<Ups> makePoller(const QString &type)
{
    if (type == QLatin1String("Zeziz"))
        return std::make_unique<Zeziz>();
    return std::make_unique<Ups>();
}

} // namespace

// Each polling test builds its own server and poller on the loopback interface, so no reply or
// timer carries over. The status moves from ":Requesting" to the body or to ":Network Error" at
// each tick, and the tests compare that sequence as StatusLog collects it. Timings are kept short
// through setTickMs, and the QTRY waits carry generous limits for slow machines.
class TstUps : public QObject {
    Q_OBJECT

private slots:
    void bodyBecomesTheStatus_data();
    void bodyBecomesTheStatus();
    void failedRequestsAtEveryTick_data();
    void failedRequestsAtEveryTick();
    void httpErrorStatusIsANetworkError();
    void chunkedReplyKeepsTheLastChunk();
    void repliesSlowerThanTheTick_data();
    void repliesSlowerThanTheTick();
    void zezizLogsTlsErrors();
};

void TstUps::bodyBecomesTheStatus_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("Ups") << "Ups";
    QTest::newRow("Zeziz") << "Zeziz";
}

void TstUps::bodyBecomesTheStatus()
{
    QFETCH(QString, type);
    HttpTestServer server;
    server.setReply(200, "{\"battery\":97}");
    std::unique_ptr<Ups> ups = makePoller(type);
    ups->setAddress(QStringLiteral("http://127.0.0.1:%1/ups/status").arg(server.port()));
    ups->setTickMs(200);
    StatusLog log(*ups);
    // A new poller is idle.
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(ups->status(), QString());

    // The second start must not add a second timer or request; the request count at the end checks
    // this.
    ups->start();
    ups->start();
    QTRY_COMPARE_WITH_TIMEOUT(ups->status(), QStringLiteral("{\"battery\":97}"), 5000);
    // Later ticks append the same pair again, so just the first two entries are compared.
    QCOMPARE(log.seen.mid(0, 2),
             (QStringList{QStringLiteral(":Requesting"), QStringLiteral("{\"battery\":97}")}));
    QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
    QCOMPARE(server.requests().at(0).target, QByteArray("/ups/status"));
    // One request per tick, however often it was started.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() >= 3, 5000);
    // The lower bound is reached by polling, so one more tick may slip in before this line. Two
    // timers side by side would push the count higher.
    QVERIFY(server.requestCount() <= 4);
}

void TstUps::failedRequestsAtEveryTick_data()
{
    QTest::addColumn<bool>("defaultAddress");
    QTest::newRow("the default address names no usable service") << true;
    QTest::newRow("connection refused") << false;
}

void TstUps::failedRequestsAtEveryTick()
{
    QFETCH(bool, defaultAddress);
    Ups ups;
    if (!defaultAddress) {
        // Opens a server to obtain a port and closes it again, so that the connection is refused
        // instead of timing out.
        HttpTestServer closed;
        const quint16 port = closed.port();
        closed.close();
        ups.setAddress(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }
    ups.setTickMs(150);
    StatusLog log(ups);
    ups.start();
    // Four entries cover two ticks, which shows that a failure does not stop the polling.
    QTRY_VERIFY_WITH_TIMEOUT(log.seen.size() >= 4, 5000);
    QCOMPARE(log.seen.mid(0, 4),
             (QStringList{QStringLiteral(":Requesting"), QStringLiteral(":Network Error"),
                          QStringLiteral(":Requesting"), QStringLiteral(":Network Error")}));
}

void TstUps::httpErrorStatusIsANetworkError()
{
    HttpTestServer server;
    // The body is empty, so the failure has to come from the status code: the server was reached
    // and did answer.
    server.setReply(503, QByteArray());
    Ups ups;
    ups.setAddress(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    ups.setTickMs(150);
    StatusLog log(ups);
    ups.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.seen.count(QStringLiteral(":Network Error")) >= 2, 5000);
    QCOMPARE(log.seen.first(), QStringLiteral(":Requesting"));
}

void TstUps::chunkedReplyKeepsTheLastChunk()
{
    // The last field is the pause in milliseconds between single bytes, so "ab" arrives as "a" and
    // then "b", 100 ms apart.
    HttpTestServer server([](const HttpTestRequest &) { return HttpTestReply{200, "ab", {}, false, 100}; });
    // The tick keeps its default here. The test relies on no second request starting before the
    // final wait ends.
    Ups ups;
    ups.setAddress(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    StatusLog log(ups);
    ups.start();
    QTRY_COMPARE_WITH_TIMEOUT(log.seen.size(), 3, 5000);
    QCOMPARE(log.seen,
             (QStringList{QStringLiteral(":Requesting"), QStringLiteral("a"), QStringLiteral("b")}));
    // The finished reply leaves the last chunk standing.
    QSignalSpy spy(&ups, &Ups::statusChanged);
    // wait() returns false when no signal came within 300 ms, so the end of the reply changed
    // nothing.
    QVERIFY(!spy.wait(300));
    QCOMPARE(ups.status(), QStringLiteral("b"));
}

void TstUps::repliesSlowerThanTheTick_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("never answers") << true;
    QTest::newRow("answers across ticks") << false;
}

void TstUps::repliesSlowerThanTheTick()
{
    QFETCH(bool, silent);
    // In the slow case five pauses of 40 ms put the last byte about 200 ms after the first, so two
    // ticks pass during one reply. In the silent case no byte is sent.
    HttpTestServer server([silent](const HttpTestRequest &) {
        // A reply of six bytes 40 ms apart outlasts a 100 ms tick.
        return HttpTestReply{200, "steady", {}, silent, silent ? 0 : 40};
    });
    Ups ups;
    ups.setAddress(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
    ups.setTickMs(100);
    StatusLog log(ups);
    ups.start();
    // Six requests can come in only if a tick does not wait for the reply still outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() >= 6, 10000);
    // A superseded reply never reaches the status, neither as data nor as a failure.
    QVERIFY2(!log.seen.contains(QStringLiteral(":Network Error")),
             qPrintable(log.seen.join(QLatin1Char('|'))));
    // A superseded reply may have delivered a few bytes first, so a status may be any piece of
    // "steady" but nothing else.
    for (const QString &status : std::as_const(log.seen))
        QVERIFY2(status == QLatin1String(":Requesting") || QStringLiteral("steady").contains(status),
                 qPrintable(status));

    // Once the server is quick again, its body comes through.
    server.setReply(200, "back");
    QTRY_COMPARE_WITH_TIMEOUT(ups.status(), QStringLiteral("back"), 5000);
}

void TstUps::zezizLogsTlsErrors()
{
    Zeziz zeziz;
    XLogCapture log;
    // Hands the slot a made-up error directly, so no TLS server or certificate is needed.
    zeziz.sslErrors({QSslError(QSslError::CertificateExpired)});
    // One error gives one record at info level, and its text must name the reason.
    QCOMPARE(log.records().size(), 1);
    QCOMPARE(log.records().at(0).type, QtInfoMsg);
    QVERIFY2(log.records().at(0).text.contains(QStringLiteral("expired")),
             qPrintable(log.records().at(0).text));
}

QTEST_MAIN(TstUps)
#include "tst_ups.moc"
