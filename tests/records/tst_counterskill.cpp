/*
 * Checks that rows a process has committed survive its being killed. The test starts its own
 * executable again as a helper, reads the row numbers the helper prints, kills it once 200 or more
 * has been read, and then opens the database file directly. Only the printed numbers pass from
 * helper to test. A row carries its number in name, qty and pass, so it can be checked by itself.
 */
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "records/Databases.h"
#include "records/Job.h"

#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

const char *storeLoopArgument = "--store-loop";

// The helper process: stores one row after another, announcing each once it is
// committed, until it is killed.
int storeLoop(const QString &file)
{
    XRay xray;
    objectRegistry.xray = &xray;
    if (Databases::open(Databases::sessions, file, QStringLiteral(":/assets/sessions.sql")) !=
        Databases::Opened)
        return 2;
    Job job;
    for (int i = 0;; ++i) {
        job.applyConf({{"name", QStringLiteral("J%1").arg(i)}, {"qty", i}, {"is_total", false}});
        job.setPass(i);
        job.sessionEnd();
        // Leaving before the print keeps this number unannounced, so the test's wait for output
        // fails instead of the row counting as stored.
        if (xray.rowCount() != 0)
            return 3;
        std::printf("%d\n", i);
        // Output to a pipe is buffered in blocks; without the flush the test would see numbers
        // late and in bulk.
        std::fflush(stdout);
    }
}

} // namespace

class TstCountersKill : public QObject {
    Q_OBJECT

private slots:
    void killedWhileStoringLosesNoCommittedRow();
};

void TstCountersKill::killedWhileStoringLosesNoCommittedRow()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sessions.db"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("x.info=false"));
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {QLatin1String(storeLoopArgument), file});
    QVERIFY(writer.waitForStarted(30000));

    int lastAnnounced = -1;
    QByteArray pending;
    while (lastAnnounced < 200) {
        QVERIFY2(writer.waitForReadyRead(30000), "the writer stopped announcing rows");
        pending += writer.readAllStandardOutput();
        // Reads may end inside a number: "198\n199\n20" yields 199 and keeps "20" for the next
        // read.
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        const QList<QByteArray> lines = pending.left(end).split('\n');
        lastAnnounced = lines.last().toInt();
        pending.remove(0, end + 1);
    }
    writer.kill();
    QVERIFY(writer.waitForFinished(30000));
    // A helper that had returned 2 or 3 by itself would show NormalExit here.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    {
        // The block ends db and query before the connection is removed by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(query.exec(QStringLiteral("select name, pass, qty from job9")));
        QSet<int> found;
        while (query.next()) {
            const int i = query.value(2).toInt();
            QCOMPARE(query.value(0).toString(), QStringLiteral("J%1").arg(i));
            // Taking up a job stores it before it counts: the row the kill came after may
            // hold no count yet, but never a count of another job.
            const int pass = query.value(1).toInt();
            // With 203 announced last, row 204 may hold pass 0 or 204, but row 203 must hold 203.
            if (i <= lastAnnounced || pass != 0)
                QCOMPARE(pass, i);
            found.insert(i);
        }
        for (int i = 0; i <= lastAnnounced; ++i)
            QVERIFY2(found.contains(i), qPrintable(QString::number(i)));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

int main(int argc, char *argv[])
{
    // Tested before QTest sees the arguments, which it would try to read as its own options.
    if (argc == 3 && qstrcmp(argv[1], storeLoopArgument) == 0) {
        QCoreApplication app(argc, argv);
        return storeLoop(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TstCountersKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_counterskill.moc"
