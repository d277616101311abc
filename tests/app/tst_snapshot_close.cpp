// The real program's close and its exit status: a close that stores the snapshot ends
// with 0; one whose snapshot cannot be written (here: a file size limit the snapshot
// passes, the same write failure a full disk gives) logs the system's cause, keeps the
// earlier snapshot whole and ends with 3; the next start, without the limit, closes
// with 0 again. On a sessions.db the program may not write, the close ends with 0 when
// no holders' checkpoint is there to remove, and with 3 when one is.
// A change a client posts whose store fails (the same file size limit) is answered with
// an error naming the store, stays applied and is stored by the next store that succeeds,
// a repost of the same job included. Requests sent from the moment the port opens until
// the snapshot is loaded are answered 503, or 200 and kept: none is undone by the load.

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "Installation.h"

#include <QDirIterator>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void serve(int ms)
{
    QDeadlineTimer limit(ms);
    while (!limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The user the program runs as for a sessions.db it may not write, when this runs as
// root (root writes any file).
constexpr uid_t nobody = 65534;

// Runs statement on the database file over a connection of its own.
bool execOn(const QString &file, const QString &statement)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuser"));
        db.setDatabaseName(file);
        done = db.open() && QSqlQuery(db).exec(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuser"));
    return done;
}

// One request over a connection of its own: the answer's status and body; 0 when the
// port did not take it (not open yet) or no whole answer came.
std::pair<int, QByteArray> ask(int port, const QByteArray &method, const QByteArray &path,
                               const QByteArray &body = {})
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!client.waitForConnected(2000))
        return {0, {}};
    client.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    static const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QByteArray text;
    QDeadlineTimer limit(30000);
    while (!limit.hasExpired()) {
        if (!client.waitForReadyRead(1000) && client.bytesAvailable() == 0) {
            if (client.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        text += client.readAll();
        const qsizetype head = text.indexOf("\r\n\r\n");
        const auto match = length.match(QString::fromLatin1(text.left(head)));
        if (head >= 0 && match.hasMatch() && text.size() - head - 4 >= match.captured(1).toInt())
            return {text.mid(9, 3).toInt(), text.mid(head + 4)};
    }
    return {0, text};
}

QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The port of a process's HTTP server, from the sockets it listens on (the one that
// answers a request as HTTP); 0 while it has none.
int httpPortOf(pid_t pid)
{
    QSet<QString> sockets;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (const QString target = fd.symLinkTarget(); target.contains(QLatin1String("socket:[")))
            sockets.insert(target.section(u'[', 1).chopped(1));
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Listening (0A) on loopback, by one of the process's sockets.
        if (fields.size() < 10 || fields.at(3) != "0A" || !sockets.contains(QString::fromLatin1(fields.at(9))))
            continue;
        bool ok = false;
        const int port = fields.at(1).split(':').value(1).toInt(&ok, 16);
        if (ok && ask(port, "GET", "/active_id").first == 200)
            return port;
    }
    return 0;
}

} // namespace

class TstSnapshotClose : public QObject {
    Q_OBJECT

private slots:
    void changesWhoseStoreFailsSaySo();
    void requestsBeforeTheLoadAreNotUndone();
    void closeThatCannotStoreExitsThree();
    void closeThatCannotRemoveTheCheckpointExitsThree();
    void closeOnReadOnlyRecords_data();
    void closeOnReadOnlyRecords();
    void startUnderAFileSizeLimit_data();
    void startUnderAFileSizeLimit();

private:
    // Starts the program on an empty log and waits until its event loop runs; asNobody:
    // as a user that may not write sessions.db, when this runs as root.
    bool start(QProcess &process, bool asNobody = false)
    {
        QFile::resize(inst.logPath(), 0);
        // The signal a write past a file-size limit raises stands at its default: the
        // program itself makes such a write fail with its cause.
        process.setChildProcessModifier([asNobody] {
            ::signal(SIGXFSZ, SIG_DFL);
            if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(97);
        });
        inst.start(process);
        QDeadlineTimer limit(60000);
        while (inst.countInLog(QStringLiteral("app exec get")) < 1 && !limit.hasExpired() &&
               process.state() != QProcess::NotRunning)
            serve(20);
        return inst.countInLog(QStringLiteral("app exec get")) == 1;
    }
    // SIGTERM, as a line controller ends the program; false when it does not end.
    bool terminate(QProcess &process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (process.waitForFinished(60000))
            return true;
        process.kill();
        process.waitForFinished(10000);
        return false;
    }
    // The HTTP port of the program started last, once its event loop runs.
    int httpPort() const { return inst.servingPorts().first; }
    QByteArray snapshot() const
    {
        QFile file(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Installation inst;
};

// A file size limit of half the snapshot: the snapshot cannot be written (the records
// may refuse a job's row first). Each route that stores before its answer says so, the
// value stays applied, and the next store that succeeds (here a repost of the same job,
// which changes nothing) writes it: a kill right after keeps it. A snapshot kept aside
// because it was not loaded refuses every store; a job taken then is answered so too.
void TstSnapshotClose::changesWhoseStoreFailsSaySo()
{
    const QByteArray job = R"({"name":"store-failed","qty":5,"is_total":false})";
    const QString path = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"));
    {
        QProcess process;
        QVERIFY(start(process));
        const int port = httpPort();
        QVERIFY(port > 0);
        QTRY_COMPARE_WITH_TIMEOUT(ask(port, "POST", "/option?name=speed&value=1").first, 200, 30000);
        const QByteArray stored = snapshot();
        QVERIFY(QJsonDocument::fromJson(stored).isObject());
        QFile::resize(inst.logPath(), 0);
        const rlimit size{rlim_t(stored.size() / 2), RLIM_INFINITY};
        QCOMPARE(::prlimit(pid_t(process.processId()), RLIMIT_FSIZE, &size, nullptr), 0);

        const QString cause = QString::fromLocal8Bit(::strerror(EFBIG));
        const struct {
            QByteArray method;
            QByteArray path;
            QByteArray body;
        } changes[] = {
            {"POST", "/option?name=speed&value=3", {}},
            {"POST", "/options", R"({"cameraStableTime":321})"},
            {"POST", "/property", R"({"option":{"maxFailInRow":7}})"},
        };
        for (const auto &change : changes) {
            const auto [status, body] = ask(port, change.method, change.path, change.body);
            const QString error = jsonOf(body).value(QStringLiteral("error")).toString();
            QVERIFY2(status == 500 && error.startsWith(QStringLiteral("snapshot not stored: ") + path) &&
                         error.contains(cause),
                     qPrintable(change.path + ' ' + QString::number(status) + ' ' + body));
        }
        QCOMPARE(ask(port, "POST", "/job", job).first, 500);
        // Applied and shown; the file is the one stored before, whole.
        QCOMPARE(jsonOf(ask(port, "GET", "/option/speed").second).value("speed").toInt(), 3);
        QCOMPARE(snapshot(), stored);

        // Room again: the job posted again stores what is owed.
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        QCOMPARE(::prlimit(pid_t(process.processId()), RLIMIT_FSIZE, &none, nullptr), 0);
        QCOMPARE(ask(port, "POST", "/job", job).first, 200);
        process.kill();
        QVERIFY(process.waitForFinished(30000));
        const QJsonObject kept = QJsonDocument::fromJson(snapshot()).object();
        const QJsonObject options = kept.value("option").toObject();
        QCOMPARE(options.value("speed").toInt(), 3);
        QCOMPARE(options.value("cameraStableTime").toInt(), 321);
        QCOMPARE(options.value("maxFailInRow").toInt(), 7);
        QCOMPARE(kept.value("job").toObject().value("name").toString(), QStringLiteral("store-failed"));
    }

    // A folder in the snapshot's place: it is not loaded, and kept as it is.
    const QString aside = path + QStringLiteral(".aside");
    QVERIFY(QFile::rename(path, aside));
    QVERIFY(QDir().mkdir(path));
    const auto restore = qScopeGuard([&] {
        QDir(path).removeRecursively();
        QFile::rename(aside, path);
    });
    QProcess process;
    QVERIFY(start(process));
    const int port = httpPort();
    const auto [status, body] = ask(port, "POST", "/job", R"({"name":"kept-aside","qty":5,"is_total":false})");
    QVERIFY2(status == 500 && jsonOf(body).value("error").toString() ==
                                  QStringLiteral("snapshot not stored: %1 was not loaded; the file on disk is "
                                                 "kept as it is")
                                      .arg(path),
             body.constData());
    QCOMPARE(jsonOf(ask(port, "GET", "/job").second).value("name").toString(), QStringLiteral("kept-aside"));
    process.kill();
    QVERIFY(process.waitForFinished(30000));
}

// A line controller reconnecting after a power cut sends at once. Every answer from the
// port's opening on is 503, or 200 with what stays: the job it reads is the stored one or
// the one it posted, never the factory's empty one, and a setting answered 200 is not
// brought back by the load.
void TstSnapshotClose::requestsBeforeTheLoadAreNotUndone()
{
    {
        QProcess process;
        QVERIFY(start(process));
        const int port = httpPort();
        QTRY_COMPARE_WITH_TIMEOUT(
            ask(port, "POST", "/job", R"({"name":"stored","qty":9,"is_total":false})").first, 200, 30000);
        QCOMPARE(ask(port, "POST", "/option?name=cameraStableTime&value=100").first, 200);
        QVERIFY(terminate(process));
        QCOMPARE(process.exitCode(), 0);
    }
    QFile::resize(inst.logPath(), 0);
    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForStarted(30000));
    // The port as soon as the log names it.
    static const QRegularExpression daemonStarted(QStringLiteral(" > daemon started\\. \"127\\.0\\.0\\.1\" (\\d+)$"));
    int port = 0;
    QDeadlineTimer opened(60000);
    // Looked for every few milliseconds, not more often: the program starting is what this
    // waits for, and a loaded machine would share its cores with the look.
    while (port == 0 && !opened.hasExpired() && process.state() != QProcess::NotRunning) {
        for (const QString &line : inst.logLines())
            if (const auto match = daemonStarted.match(line); match.hasMatch())
                port = match.captured(1).toInt();
        if (port == 0)
            QThread::msleep(5);
    }
    QVERIFY2(port > 0, qPrintable(inst.log().right(3000)));

    // Requests one after another from here until a while after the load: what each asked
    // and what it was answered.
    struct Answer {
        QByteArray path;
        int status;
        QByteArray body;
    };
    const struct {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    } requests[] = {
        {"GET", "/job", {}},
        {"POST", "/option?name=cameraStableTime&value=777", {}},
        {"GET", "/option/cameraStableTime", {}},
        {"POST", "/job", R"({"name":"early-post","qty":9,"is_total":false})"},
        {"GET", "/job", {}},
    };
    QList<Answer> answers;
    std::thread client([&] {
        int afterLoad = 0;
        for (int i = 0; afterLoad < 10 && i < 5000; ++i) {
            const auto &request = requests[i % std::size(requests)];
            const auto [status, body] = ask(port, request.method, request.path, request.body);
            answers.append({request.method + ' ' + request.path, status, body});
            afterLoad += status == 200 ? 1 : 0;
        }
    });
    // This thread serves nothing the client needs; it only waits.
    client.join();
    process.kill();
    QVERIFY(process.waitForFinished(30000));

    int early = 0;
    bool optionTaken = false;
    bool jobTaken = false;
    QStringList seen;
    for (const Answer &answer : std::as_const(answers)) {
        seen << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(answer.path)).arg(answer.status).arg(
                    QString::fromUtf8(answer.body.left(80)));
        const QString what = seen.join(QLatin1Char('\n'));
        // No whole answer (the connection went) is no answer to judge.
        if (answer.status == 0)
            continue;
        QVERIFY2(answer.status == 200 || answer.status == 503, qPrintable(what));
        if (answer.status == 503) {
            QVERIFY2(!optionTaken && !jobTaken, qPrintable(what));
            ++early;
            continue;
        }
        const QJsonObject json = jsonOf(answer.body);
        if (answer.path.startsWith("POST /option"))
            optionTaken = true;
        else if (answer.path.startsWith("POST /job"))
            jobTaken = true;
        else if (answer.path.startsWith("GET /option"))
            QVERIFY2(json.value("cameraStableTime").toInt() == (optionTaken ? 777 : 100), qPrintable(what));
        else
            QVERIFY2(json.value("name").toString() == QLatin1String(jobTaken ? "early-post" : "stored") &&
                         json.value("qty").toInt() == 9,
                     qPrintable(what));
    }
    qInfo("%lld requests, %d answered 503 before the load", qlonglong(answers.size()), early);
    QVERIFY(optionTaken && jobTaken);
}

void TstSnapshotClose::closeThatCannotStoreExitsThree()
{
    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
    const QByteArray stored = snapshot();
    QVERIFY(QJsonDocument::fromJson(stored).isObject());

    {
        QProcess process;
        QVERIFY(start(process));
        // The log starts again from empty (the program appends), so that its lines fit
        // under the limit. Half the snapshot fits: what the close logs before its store
        // stays well below that.
        QFile::resize(inst.logPath(), 0);
        const rlimit size{rlim_t(stored.size() / 2), RLIM_INFINITY};
        QCOMPARE(::prlimit(pid_t(process.processId()), RLIMIT_FSIZE, &size, nullptr), 0);
        QVERIFY(terminate(process));
        const QString log = inst.log();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 3, qPrintable(log.right(3000)));
        QVERIFY2(log.contains(QStringLiteral("snapshot not stored")) &&
                     log.contains(QString::fromLocal8Bit(::strerror(EFBIG))),
                 qPrintable(log.right(3000)));
    }
    // The earlier snapshot is whole: nothing stored before is lost.
    QCOMPARE(snapshot(), stored);

    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
    QVERIFY(QJsonDocument::fromJson(snapshot()).isObject());
}

// The holders' checkpoint outlives a close only if the close could not remove it; the
// next start would take it over the snapshot. Such a close says why and ends with 3.
void TstSnapshotClose::closeThatCannotRemoveTheCheckpointExitsThree()
{
    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        QCOMPARE(process.exitCode(), 0);
    }
    const QString file = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/sessions.db"));
    const auto exec = [&file](const QString &statement) { return execOn(file, statement); };
    // A checkpoint as a killed run leaves it, and a database that refuses its removal.
    QVERIFY(exec(QStringLiteral("insert or replace into property (name, value) values ('holders', '{}')")));
    QVERIFY(exec(QStringLiteral("create trigger keep before delete on property when old.name = 'holders' "
                                "begin select raise(abort, 'injected refusal'); end")));
    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        const QString log = inst.log();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 3, qPrintable(log.right(3000)));
        QVERIFY2(log.contains(QStringLiteral("checkpoint in %1 could not be removed").arg(file)) &&
                     log.contains(QStringLiteral("injected refusal")),
                 qPrintable(log.right(3000)));
    }
    QVERIFY(exec(QStringLiteral("drop trigger keep")));
    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        QCOMPARE(process.exitCode(), 0);
    }
}

void TstSnapshotClose::closeOnReadOnlyRecords_data()
{
    QTest::addColumn<bool>("checkpointThere");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no checkpoint row") << false << 0;
    QTest::newRow("a checkpoint row a kill left") << true << 3;
}

// The database refuses every write, also a delete that matches nothing: a checkpoint
// that is not there is no failure, one that is there and stays is.
void TstSnapshotClose::closeOnReadOnlyRecords()
{
    QFETCH(bool, checkpointThere);
    QFETCH(int, exitCode);
    const QString file = inst.dir.filePath(QStringLiteral("share/halvorin-zn42/sessions.db"));
    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        QCOMPARE(process.exitCode(), 0);
    }
    QVERIFY(execOn(file, QStringLiteral("delete from property where name = 'holders'")));
    if (checkpointThere)
        QVERIFY(execOn(file, QStringLiteral("insert into property (name, value) values ('holders', '{}')")));
    // As root the program gives up root for a user that may write everything of the
    // installation but sessions.db; otherwise the file loses its write bits.
    const bool root = ::geteuid() == 0;
    QVERIFY(QFile::setPermissions(inst.dir.path(), QFileDevice::Permissions(0x7777)));
    QDirIterator each(inst.dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    while (each.hasNext()) {
        const QFileInfo entry(each.next());
        QVERIFY(QFile::setPermissions(entry.filePath(), entry.isDir() ? QFileDevice::Permissions(0x7777)
                                                                      : QFileDevice::Permissions(0x6666)));
    }
    QVERIFY(QFile::setPermissions(file, root ? QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther
                                             : QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther));
    const auto writable = qScopeGuard(
        [&file] { QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    // A store writes a new file in the old one's place (its content may be the same:
    // nothing changed meanwhile).
    const auto fileOf = [this] {
        struct stat info {};
        return ::stat(qPrintable(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json"))), &info) ==
                       0
                   ? info.st_ino
                   : ino_t(0);
    };
    const ino_t before = fileOf();
    QVERIFY(before != 0);
    QProcess process;
    QVERIFY2(start(process, root), qPrintable(inst.log().right(3000)));
    QVERIFY(terminate(process));
    const QString log = inst.log();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(log.right(3000)));
    // The snapshot is stored either way.
    QVERIFY(QJsonDocument::fromJson(snapshot()).isObject());
    QVERIFY(fileOf() != before);
    const QStringList critical =
        log.split(QLatin1Char('\n'))
            .filter(QRegularExpression(QStringLiteral("<Criti>.*(checkpoint|snapshot)")));
    if (checkpointThere) {
        QVERIFY2(log.contains(QStringLiteral("checkpoint in %1 could not be removed").arg(file)) &&
                     log.contains(QStringLiteral("holder checkpoint in %1 not removed").arg(file)) &&
                     log.contains(QStringLiteral("readonly")),
                 qPrintable(log.right(3000)));
    } else {
        QVERIFY2(critical.isEmpty(), qPrintable(critical.join(QLatin1Char('\n'))));
    }
}

void TstSnapshotClose::startUnderAFileSizeLimit_data()
{
    QTest::addColumn<int>("limitKiB");
    QTest::addColumn<bool>("fresh"); // sessions.db removed before the limited start
    // The refusal says the records' tables were not made at start, in the words the
    // recovery page quotes; a file an earlier start made has them, and says the cause only.
    QTest::addColumn<bool>("tablesNotMade");
    // Below the records' file and the snapshot: a write to either past it fails.
    QTest::newRow("below the records") << 40 << false << false;
    // Below the records' shared index as well (32 KiB): the records cannot be used at all.
    QTest::newRow("below the records' index") << 24 << false << false;
    // The same with no records yet: their tables cannot be made, all or some. Below the
    // index the trial write meets the same cause as the schema did, and the refusal still
    // says so; with room for it, the table the trial write misses follows.
    QTest::newRow("no records yet") << 24 << true << true;
    QTest::newRow("no records yet, room for their index") << 40 << true << true;
}

// A file-size limit set before the program starts, as a plain "ulimit -f" sets it, and
// the signal a write past it raises at its default. The program comes up and serves; a
// run start is refused naming the file it cannot write, a change is answered 500 naming
// the snapshot and the system's cause, and the close exits 3 saying why: a write past the
// limit is a full disk to it, never its end.
void TstSnapshotClose::startUnderAFileSizeLimit()
{
    QFETCH(int, limitKiB);
    QFETCH(bool, fresh);
    QFETCH(bool, tablesNotMade);
    {
        QProcess process;
        QVERIFY(start(process));
        QVERIFY(terminate(process));
        QCOMPARE(process.exitCode(), 0);
    }
    const QString lib = inst.dir.filePath(QStringLiteral("share/halvorin-zn42"));
    const rlim_t limit = rlim_t(limitKiB) * 1024;
    QVERIFY(QFileInfo(lib + QStringLiteral("/sessions.db")).size() > qint64(limit));
    if (fresh)
        for (const char *end : {"", "-wal", "-shm"})
            QFile::remove(lib + QStringLiteral("/sessions.db") + QLatin1String(end));
    QVERIFY(snapshot().size() > qint64(limit));
    QFile::resize(inst.logPath(), 0);
    QProcess process;
    process.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit size{limit, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0)
            ::_exit(98);
    });
    inst.start(process);
    QVERIFY(process.waitForStarted(30000));
    // The day log may stop short at the limit: the port is asked of the process itself.
    int port = 0;
    QDeadlineTimer up(60000);
    while (port == 0 && !up.hasExpired() && process.state() == QProcess::Running) {
        port = httpPortOf(pid_t(process.processId()));
        if (port == 0)
            serve(100);
    }
    const auto ended = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished(10000);
    });
    QVERIFY2(port > 0, qPrintable(QStringLiteral("%1 %2 %3")
                                      .arg(int(process.state()))
                                      .arg(int(process.exitStatus()))
                                      .arg(inst.log().right(2000))));
    // Refused before anything moves, naming the file that cannot be written.
    QJsonObject started;
    QTRY_VERIFY_WITH_TIMEOUT((started = jsonOf(ask(port, "POST", "/start/auto_prog").second)).contains("ack"),
                             30000);
    const QString reason = started.value("reason").toString();
    QVERIFY2(started.value("ack") == QJsonValue(false) && reason.contains(lib), qPrintable(reason));
    // The records that cannot be written name the limit first, also when their tables
    // could not be made at start: before a table they miss.
    if (reason.contains(QStringLiteral("sessions.db"))) {
        const qsizetype limitAt = reason.indexOf(QStringLiteral("a file-size limit, ulimit -f"));
        const qsizetype missingAt = reason.indexOf(QStringLiteral("no such table"));
        QVERIFY2(limitAt > 0 && (missingAt < 0 || limitAt < missingAt), qPrintable(reason));
    }
    const QString notMade =
        QStringLiteral("sessions.db: disk I/O error (this program may write no file past %1 "
                       "bytes: a file-size limit, ulimit -f) at start, so that its "
                       "tables are not all there")
            .arg(qulonglong(limit));
    QVERIFY2(reason.contains(notMade) == tablesNotMade, qPrintable(reason));
    const QString path = lib + QStringLiteral("/any.json");
    const auto [status, body] = ask(port, "POST", "/option?name=speed&value=2");
    QVERIFY2(status == 500 && jsonOf(body).value("error").toString() ==
                                  QStringLiteral("snapshot not stored: %1: %2")
                                      .arg(path, QString::fromLocal8Bit(::strerror(EFBIG))),
             body.constData());
    QVERIFY(terminate(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 3);
}

QTEST_MAIN(TstSnapshotClose)
#include "tst_snapshot_close.moc"
