// The real program under remote load: a SIGTERM ends it cleanly and the snapshot is
// stored whole, also when clients hold nearly every descriptor it may open, and also
// after a client has switched every debug line on. Changes pipelined on several
// connections while the close begins are each applied, stored and answered 200, or
// refused 503 "machine closed" with nothing applied: never applied after the close.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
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

// One answer read off a connection that pipelines its requests.
struct Answer {
    int status = 0;
    QByteArray body;
};

// The whole answers at the front of bytes, taken from it.
QList<Answer> takeAnswers(QByteArray &bytes)
{
    QList<Answer> answers;
    for (;;) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return answers;
        const QByteArray head = bytes.left(headEnd);
        static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
        const qsizetype bodyLength = length.match(QString::fromLatin1(head)).captured(1).toLongLong();
        if (bytes.size() < headEnd + 4 + bodyLength)
            return answers;
        answers.append({head.mid(9, 3).toInt(), bytes.mid(headEnd + 4, bodyLength)});
        bytes.remove(0, headEnd + 4 + bodyLength);
    }
}

} // namespace

class TstRemoteShutdown : public QObject {
    Q_OBJECT

private slots:
    void sigtermUnderLoad_data();
    void sigtermUnderLoad();
    void sigtermAfterDebugRules();
    void changesDuringTheCloseAreKeptOrRefused();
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

// Four connections pipeline 64 changes each (two options, jobs, a unit's switch) and the
// program gets SIGTERM as they are applied. The close refuses a change taken up once it has
// begun (503 "machine closed") and lets one taken up before it be applied and stored first:
// every change answered 200 is what the snapshot and the records keep, every one refused
// left nothing behind, and no change is answered 500 for a close that overtook it. A change
// the program took up but could not answer before it ended may be kept, never one refused.
void TstRemoteShutdown::changesDuringTheCloseAreKeptOrRefused()
{
    // Eight closes: the moment a change can be overtaken by the close is narrow, and a
    // close that lets one through is seen in most runs of eight (a second or so each).
    constexpr int rounds = 8;
    constexpr int each = 64;
    Installation inst;
    const QString snapshot = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"));
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    for (int round = 1; round <= rounds; ++round) {
        const QString where = QStringLiteral("round %1 (seed %2): ").arg(round).arg(seed);
        QProcess process;
        inst.start(process);
        int port = 0;
        QTRY_VERIFY_WITH_TIMEOUT((port = startedPort(inst, round)) > 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(inst.countInLog(QStringLiteral("app exec get")), round, 60000);
        // The i-th change of each connection, by the value it sets.
        const auto option = [round](const char *name, int i) {
            const QByteArray body =
                QByteArray("{\"") + name + "\":" + QByteArray::number(round * 1000 + i) + "}";
            return "POST /options HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        const auto job = [round](int i) {
            const QByteArray body = QStringLiteral("{\"name\":\"close-%1-%2\",\"qty\":%2,\"is_total\":false}")
                                        .arg(round)
                                        .arg(i)
                                        .toUtf8();
            return "POST /job HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        const auto unit = [](int i) {
            return QByteArray(i % 2 ? "POST /machine/enable?7 " : "POST /machine/disable?7 ") +
                   "HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        };
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        std::vector<QByteArray> read(4);
        std::vector<QList<Answer>> answers(4);
        for (int c = 0; c < 4; ++c) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(clients.back()->waitForConnected(10000));
        }
        for (int i = 0; i < each; ++i) {
            clients[0]->write(option("tubeOutInterval", i));
            clients[1]->write(option("tubeInInterval", i));
            clients[2]->write(job(i));
            clients[3]->write(unit(i));
        }
        const auto readAll = [&] {
            for (int c = 0; c < 4; ++c) {
                read[c] += clients[c]->readAll();
                answers[c] << takeAnswers(read[c]);
            }
        };
        // Once every connection has had a change answered, a moment more, then the close.
        for (QDeadlineTimer busy(60000); !busy.hasExpired();) {
            serve(5);
            readAll();
            if (std::all_of(answers.cbegin(), answers.cend(),
                            [](const QList<Answer> &a) { return !a.isEmpty(); }))
                break;
        }
        serve(int(random.bounded(150)));
        ::kill(pid_t(process.processId()), SIGTERM);
        for (QDeadlineTimer ending(60000); process.state() != QProcess::NotRunning && !ending.hasExpired();) {
            serve(5);
            readAll();
            process.waitForFinished(5);
        }
        serve(50);
        readAll();
        QJsonObject json;
        const QString problem = inst.closeProblem(process, snapshot, json);
        QVERIFY2(problem.isEmpty(), qPrintable(where + problem));

        // On each connection the answers come in order: 200s, then 503s; the rest none.
        int refused = 0;
        std::vector<int> lastKept(4, -1);
        for (int c = 0; c < 4; ++c) {
            bool closed = false;
            for (qsizetype i = 0; i < answers[c].size(); ++i) {
                const Answer &a = answers[c].at(i);
                if (a.status == 200 && !closed) {
                    lastKept[c] = int(i);
                    continue;
                }
                QVERIFY2(a.status == 503 && a.body.contains("machine closed"),
                         qPrintable(where + QStringLiteral("connection %1, change %2 answered %3 %4")
                                                .arg(c)
                                                .arg(i)
                                                .arg(a.status)
                                                .arg(QString::fromUtf8(a.body))));
                closed = true;
                ++refused;
            }
        }
        QStringList summary;
        for (int c = 0; c < 4; ++c)
            summary << QStringLiteral("%1 taken, %2 answered").arg(lastKept[c] + 1).arg(answers[c].size());
        qInfo().noquote() << where + summary.join(QStringLiteral("; "));
        QVERIFY2(refused > 0 || std::any_of(answers.cbegin(), answers.cend(),
                                            [](const QList<Answer> &a) { return a.size() < each; }),
                 qPrintable(where + QStringLiteral("the close came after every change")));
        // Kept: the last change answered 200, or one the program took up and never answered.
        const auto keptIndex = [&](int c, int stored) {
            const int answered = int(answers[c].size());
            return stored == lastKept[c] || stored >= answered;
        };
        const QJsonObject options = json.value(QStringLiteral("option")).toObject();
        for (const auto &[c, name] : {std::pair{0, "tubeOutInterval"}, std::pair{1, "tubeInInterval"}}) {
            const int stored = options.value(QLatin1String(name)).toInt() - round * 1000;
            QVERIFY2(keptIndex(c, stored),
                     qPrintable(where + QStringLiteral(
                                            "%1 stored as change %2; the last answered 200: %3 of %4 answers")
                                            .arg(QLatin1String(name))
                                            .arg(stored)
                                            .arg(lastKept[c])
                                            .arg(answers[c].size())));
        }
        const QString storedJob =
            json.value(QStringLiteral("job")).toObject().value(QStringLiteral("name")).toString();
        QVERIFY2(
            storedJob.startsWith(QStringLiteral("close-%1-").arg(round)) &&
                keptIndex(2, storedJob.section(u'-', 2).toInt()),
            qPrintable(
                where +
                QStringLiteral("job %1 stored; the last answered 200: %2").arg(storedJob).arg(lastKept[2])));
        const bool d7 = json.value(QStringLiteral("D7")).toObject().value(QStringLiteral("isUsed")).toBool();
        QVERIFY2(
            lastKept[3] < 0 || d7 == (lastKept[3] % 2 == 1) || int(answers[3].size()) < each,
            qPrintable(
                where +
                QStringLiteral("D7 stored %1; the last switch answered 200: %2").arg(d7).arg(lastKept[3])));
        // A job refused left no row; every job answered has its row.
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("close-check"));
            db.setDatabaseName(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/sessions.db")));
            QVERIFY(db.open());
            QSqlQuery rows(db);
            QVERIFY(
                rows.exec(QStringLiteral("select name from job9 where name like 'close-%1-%%'").arg(round)));
            QList<int> kept;
            while (rows.next())
                kept << rows.value(0).toString().section(u'-', 2).toInt();
            std::sort(kept.begin(), kept.end());
            const QString keptText =
                QStringLiteral("%1 rows of jobs; %2 answered 200").arg(kept.size()).arg(lastKept[2] + 1);
            for (int i = 0; i <= lastKept[2]; ++i)
                QVERIFY2(
                    kept.contains(i),
                    qPrintable(where + QStringLiteral("job %1 answered 200 has no row; ").arg(i) + keptText));
            for (const int i : std::as_const(kept))
                QVERIFY2(i <= lastKept[2] || i >= int(answers[2].size()),
                         qPrintable(where + QStringLiteral("job %1 refused but its row is kept; ").arg(i) +
                                    keptText));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("close-check"));
    }
}

QTEST_GUILESS_MAIN(TstRemoteShutdown)
#include "tst_remote_shutdown.moc"
