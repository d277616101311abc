#include "records/Databases.h"

#include "core/Ex.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

namespace {

// A statement that fails is reported and passed over: the schema only ever adds what
// is missing, so the rest of the script still makes sense.
bool exec(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qCWarning(lcX) << "Failed to execute SQL:" << statement << "Error:" << query.lastError().text();
    return false;
}

void exec(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    exec(query, statement);
}

// The thread that opened "sessions", and how often it was opened: a copy made for
// another thread before the last opening serves a file that is gone.
std::atomic<QThread *> sessionsOwner{nullptr};
std::atomic<int> sessionsOpenings{0};

struct ThreadCopy {
    QString name;
    int opening = 0;
};
thread_local ThreadCopy threadCopy;

// How long a statement waits for another connection's lock (SQLite's busy timeout; the
// driver's default is the usual one).
constexpr int usualWaitMs = 5000;
constexpr int briefWaitMs = 100;
std::atomic<bool> briefWaits{false};

// The wait last set on this thread's connection, and for which opening of it.
struct AppliedWait {
    QString connection;
    int opening = -1;
    int ms = usualWaitMs;
};
thread_local AppliedWait appliedWait;

int usualWait()
{
    return briefWaits.load() ? briefWaitMs : usualWaitMs;
}

QSqlDatabase withWait(QSqlDatabase db, int wanted)
{
    if (!db.isOpen())
        return db;
    const int opening = sessionsOpenings.load();
    if (appliedWait.connection == db.connectionName() && appliedWait.opening == opening &&
        appliedWait.ms == wanted)
        return db;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(wanted)))
        appliedWait = {db.connectionName(), opening, wanted};
    return db;
}

// A commit is on the disk before it returns: the log is synced with every commit, not
// only at its checkpoints, so a power cut keeps every row a kill keeps. The machine moves
// on a part only once the commit that records it has returned.
void makeDurable(QSqlDatabase &db)
{
    exec(db, QStringLiteral("PRAGMA synchronous=FULL"));
}

// Nested scopes leave the connection unsynced until the outermost ends.
thread_local int unsyncedDepth = 0;

void dropCopy(const QString &name)
{
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

Databases::Outcome Databases::open(const QString &connection, const QString &file, const QString &script)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    qCInfo(lcX).noquote() << QStringLiteral("using %1/sqlite db: ").arg(connection) << file;
    if (!db.isValid())
        EX_THROW(Exx::EX_SQLITE_INITIALIZER,
                 QCoreApplication::translate("Records", "DB (%1) is not valid.").arg(file),
                 {{QStringLiteral("connection"), connection}, {QStringLiteral("databaseName"), file}});
    if (!db.open())
        return NotOpened;
    if (connection == sessions) {
        sessionsOwner = QThread::currentThread();
        ++sessionsOpenings;
    }

    if (connection == sessions) {
        // Readers (reports, a customer's sqlite3) never block the counters' writer.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        makeDurable(db);
    }

    QFile sql(script);
    if (!sql.open(QIODevice::ReadOnly)) {
        qCCritical(lcX).noquote() << QStringLiteral("Failed to open %1.sql").arg(connection);
        return NoScript;
    }
    const QString text = QString::fromUtf8(sql.readAll());
    sql.close();
    qCDebug(lcX) << "sql" << text;
    runScript(db, text);
    return Opened;
}

QSqlDatabase Databases::sessionsHere()
{
    return sessionsHere(usualWait());
}

QSqlDatabase Databases::sessionsHere(int waitMs)
{
    QThread *here = QThread::currentThread();
    const QThread *owner = sessionsOwner.load();
    if (!owner || owner == here)
        return withWait(QSqlDatabase::database(sessions, false), waitMs);
    const int opening = sessionsOpenings.load();
    if (!threadCopy.name.isEmpty()) {
        if (threadCopy.opening == opening && QSqlDatabase::contains(threadCopy.name))
            return withWait(QSqlDatabase::database(threadCopy.name, false), waitMs);
        dropCopy(std::exchange(threadCopy.name, {}));
    }
    if (!QSqlDatabase::contains(sessions))
        return {};
    const QString name = QStringLiteral("%1@%2").arg(sessions).arg(quintptr(here), 0, 16);
    QSqlDatabase db = QSqlDatabase::cloneDatabase(sessions, name);
    if (!db.open()) {
        qCCritical(lcX) << "sessions.db not opened for" << here->objectName() << db.lastError().text();
        return db;
    }
    makeDurable(db);
    threadCopy = {name, opening};
    withWait(db, waitMs);
    QObject::connect(
        here, &QThread::finished, here,
        [name] {
            if (threadCopy.name == name)
                threadCopy = {};
            dropCopy(name);
        },
        Qt::DirectConnection);
    return db;
}

Databases::UnsyncedCommits::UnsyncedCommits()
{
    if (unsyncedDepth++ > 0)
        return;
    QSqlDatabase db = sessionsHere();
    if (db.isOpen())
        exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

Databases::UnsyncedCommits::~UnsyncedCommits()
{
    if (--unsyncedDepth > 0)
        return;
    QSqlDatabase db = sessionsHere();
    if (db.isOpen())
        makeDurable(db);
}

void Databases::setBriefWaits(bool brief)
{
    if (briefWaits.exchange(brief) != brief)
        qCInfo(lcX) << "sessions.db waits" << (brief ? briefWaitMs : usualWaitMs) << "ms for a lock";
}

void Databases::runScript(QSqlDatabase &db, const QString &text)
{
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString statement = piece.trimmed();
        if (!statement.isEmpty())
            exec(db, statement);
    }
}

void Databases::checkpoint(Checkpoint mode)
{
    QSqlDatabase db = sessionsHere();
    if (!db.isOpen())
        return;
    const QString statement = mode == Truncate ? QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")
                                               : QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)");
    QSqlQuery query(db);
    if (!exec(query, statement))
        return;
    // A reader still on an older snapshot keeps the rest of the log until the next one.
    if (query.next() && query.value(0).toInt() != 0)
        qCInfo(lcX) << "checkpoint busy" << query.value(1).toInt() << query.value(2).toInt();
}
