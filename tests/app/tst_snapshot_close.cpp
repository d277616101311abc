// The real program's close and its exit status: a close that stores the snapshot ends
// with 0; one whose snapshot cannot be written (here: a file size limit the snapshot
// passes, the same write failure a full disk gives) logs the system's cause, keeps the
// earlier snapshot whole and ends with 3; the next start, without the limit, closes
// with 0 again.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "Installation.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

void serve(int ms)
{
    QDeadlineTimer limit(ms);
    while (!limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

class TstSnapshotClose : public QObject {
    Q_OBJECT

private slots:
    void closeThatCannotStoreExitsThree();
    void closeThatCannotRemoveTheCheckpointExitsThree();

private:
    // Starts the program on an empty log and waits until its event loop runs.
    bool start(QProcess &process)
    {
        QFile::resize(inst.logPath(), 0);
        // A write past the size limit then fails with its cause instead of ending the
        // process (an ignored signal stays ignored across exec).
        process.setChildProcessModifier([] { ::signal(SIGXFSZ, SIG_IGN); });
        inst.start(process);
        QDeadlineTimer limit(60000);
        while (inst.countInLog(QStringLiteral("app exec get")) < 1 && !limit.hasExpired())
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
    const auto exec = [&file](const QString &statement) {
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuser"));
            db.setDatabaseName(file);
            done = db.open() && QSqlQuery(db).exec(statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refuser"));
        return done;
    };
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
        QVERIFY2(log.contains(QStringLiteral("checkpoint in sessions could not be removed")) &&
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

QTEST_MAIN(TstSnapshotClose)
#include "tst_snapshot_close.moc"
