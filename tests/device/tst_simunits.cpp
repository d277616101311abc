// The programmer units of the simulated machine as their own program: it serves units 0
// to 7 on loopback, gives way to another copy already serving the port, refuses a port
// held by something else or given badly, and ends with 0 on SIGTERM.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Upper bound for a single wait, in milliseconds. A wait ends as soon as its event comes, so a
// generous limit costs time only when something goes wrong.
constexpr int startLimitMs = 30000;

// Starts a copy; for a copy that serves, the port it serves (read from its first line).
std::unique_ptr<QProcess> startCopy(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(SIM_UNITS_EXE));
    process->setArguments(arguments);
    process->start();
    return process;
}

// Blocks until the copy has printed a whole line and takes the number after its last colon.
// Silence, or a line that does not end in a number, gives 0, which callers treat as "not serving".
quint16 servedPort(QProcess &process)
{
    if (!process.waitForReadyRead(startLimitMs))
        return 0;
    // Output can arrive in pieces, so one ready signal does not mean a full line; reading too
    // early could cut the port short, for example 80 out of 8080.
    while (!process.canReadLine() && process.waitForReadyRead(startLimitMs)) {
    }
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    return quint16(line.section(QLatin1Char(':'), -1).toUInt());
}

// Makes the asynchronous request look synchronous: the spy's wait runs the event loop until the
// reply ends. On a timeout or a body that is no JSON object the result is an empty object, whose
// missing keys read as 0, false or empty text.
QJsonObject get(quint16 port, const QString &path)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setTransferTimeout(startLimitMs);
    // Declared after the manager, so the reply is destroyed first; the manager would otherwise
    // delete its child reply as well.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(startLimitMs))
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void stop(QProcess &process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(startLimitMs);
}

} // namespace

class TstSimUnits : public QObject {
    Q_OBJECT

private slots:
    void servesTheEightUnitsUntilSigterm();
    void secondCopyLeavesThePortToTheFirst();
    void portHeldByAnotherServerIsAnError();
    void badPortIsRefused_data();
    void badPortIsRefused();
};

void TstSimUnits::servesTheEightUnitsUntilSigterm()
{
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the real
    // number is read back from the output.
    auto units = startCopy({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = servedPort(*units);
    QVERIFY2(port != 0, units->readAllStandardError().constData());

    QCOMPARE(get(port, QStringLiteral("/api/v2/json/device/conf")).value(QStringLiteral("mode")).toString(),
             QStringLiteral("S4"));
    // Both ends of the unit range, to catch a range that is one too short.
    for (int unit : {0, 7}) {
        const QString base = QStringLiteral("/api/v2/json/device/%1/").arg(unit);
        QCOMPARE(get(port, base + QStringLiteral("status")).value(QStringLiteral("status")).toInt(), 2);
        QCOMPARE(get(port, base + QStringLiteral("run/1")).value(QStringLiteral("ack")).toBool(), true);
        QCOMPARE(get(port, base + QStringLiteral("hwinfo")).value(QStringLiteral("device")).toInt(), unit);
    }

    stop(*units);
    QCOMPARE(units->state(), QProcess::NotRunning);
    // An exit code means something only after a normal exit; a process killed by the signal would
    // be reported as a crash.
    QCOMPARE(units->exitStatus(), QProcess::NormalExit);
    QCOMPARE(units->exitCode(), 0);
}

void TstSimUnits::secondCopyLeavesThePortToTheFirst()
{
    auto first = startCopy({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = servedPort(*first);
    QVERIFY(port != 0);

    auto second = startCopy({QStringLiteral("--port"), QString::number(port)});
    QVERIFY(second->waitForFinished(startLimitMs));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(second->readAllStandardOutput().contains("already answers"),
             second->readAllStandardError().constData());
    // The first copy still serves.
    QCOMPARE(
        get(port, QStringLiteral("/api/v2/json/device/3/status")).value(QStringLiteral("status")).toInt(), 2);
    stop(*first);
    QCOMPARE(first->exitCode(), 0);
}

void TstSimUnits::portHeldByAnotherServerIsAnError()
{
    // Holds the port and never answers: not a unit simulator.
    QTcpServer other;
    // The system accepts connections for a listening socket by itself, so the copy can connect but
    // gets no bytes back and must give up on its own.
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    auto units = startCopy({QStringLiteral("--port"), QString::number(other.serverPort())});
    QVERIFY(units->waitForFinished(startLimitMs));
    // 1 stands for a port that is taken, 2 for a bad argument, as the next test shows.
    QCOMPARE(units->exitCode(), 1);
    QVERIFY(units->readAllStandardError().contains("does not answer as a programmer-unit simulator"));
}

void TstSimUnits::badPortIsRefused_data()
{
    QTest::addColumn<QString>("port");
    // One past the largest port. Cut down to 16 bits it would become 0, which is a valid argument,
    // so the check has to come before any narrowing.
    QTest::newRow("too large") << QStringLiteral("65536");
    QTest::newRow("negative") << QStringLiteral("-1");
    QTest::newRow("not a number") << QStringLiteral("eighty");
    QTest::newRow("empty") << QString();
}

void TstSimUnits::badPortIsRefused()
{
    QFETCH(QString, port);
    auto units = startCopy({QStringLiteral("--port"), port});
    QVERIFY(units->waitForFinished(startLimitMs));
    QCOMPARE(units->exitCode(), 2);
    QVERIFY(units->readAllStandardError().contains("whole number from 0 to 65535"));
}

QTEST_GUILESS_MAIN(TstSimUnits)

#include "tst_simunits.moc"
