// The real program's close and its exit status: a close that stores the snapshot ends
// with 0; one whose snapshot cannot be written (here: a file size limit the snapshot
// passes, the same write failure a full disk gives) logs the system's cause, keeps the
// earlier snapshot whole and ends with 3; the next start, without the limit, closes
// with 0 again. On a sessions.db the program may not write, the close ends with 0 when
// no holders' checkpoint is there to remove, and with 3 when one is.

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "Installation.h"

#include <QDirIterator>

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

} // namespace

class TstSnapshotClose : public QObject {
    Q_OBJECT

private slots:
    void closeThatCannotStoreExitsThree();
    void closeThatCannotRemoveTheCheckpointExitsThree();
    void closeOnReadOnlyRecords_data();
    void closeOnReadOnlyRecords();

private:
    // Starts the program on an empty log and waits until its event loop runs; asNobody:
    // as a user that may not write sessions.db, when this runs as root.
    bool start(QProcess &process, bool asNobody = false)
    {
        QFile::resize(inst.logPath(), 0);
        // A write past the size limit then fails with its cause instead of ending the
        // process (an ignored signal stays ignored across exec).
        process.setChildProcessModifier([asNobody] {
            ::signal(SIGXFSZ, SIG_IGN);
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
    QByteArray snapshot() const
    {
        QFile file(inst.dir.filePath(QStringLiteral("share/halvorin-zn42/any.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Installation inst;
};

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

QTEST_MAIN(TstSnapshotClose)
#include "tst_snapshot_close.moc"
