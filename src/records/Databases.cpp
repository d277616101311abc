#include "records/Databases.h"

#include "core/About.h"
#include "core/Ex.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <iterator>
#include <optional>
#include <sys/resource.h>

namespace {

// SQLite's primary result codes for a failed read or write and a full disk.
constexpr int sqliteIoError = 10;
constexpr int sqliteFull = 13;

// Why the schema of sessions.db was not all written at its last opening (the first
// failed statement's cause), empty when it was.
QMutex schemaFaultLock;
QString schemaFault;
// Whether that opening made the file (or found it empty): its tables are then missing
// where the schema failed, whatever a later statement meets.
bool schemaOnNewFile = false;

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

// While the holders' checkpoint stands in the form this build writes (HolderCheckpoint:
// its whole row a JSON array, standing from a run's first move until a close or a store of
// the snapshot removes it), every write of a connection that is not of this build or a
// later one is refused. An older version may misread where the parts are from such a
// row, and move them on an older picture: it starts no run (its trial row is refused),
// writes none of the rows or counts that picture holds, and its close leaves the row for
// this build to read. Another program's connection cannot be told from an older version's,
// so its writes are refused alike while the row stands (a reader never is).
//
// The mark that tells the connections apart must be the connection's own: the file's
// marks (application_id, user_version, a row) read the same to every connection, an older
// version's included. The connections of this build, and of the build before it, which
// reads the same checkpoint, check the cells they read (cell_size_check), which no older
// version asked for: keeping that mark lets the build before write on what this one left.
void markAsThisVersion(QSqlDatabase &db)
{
    exec(db, QStringLiteral("PRAGMA cell_size_check=ON"));
}

const char *const guardedTables[] = {"parcel", "job9", "project9", "session9", "property", "holders_change"};
const char *const guardedWrites[] = {"INSERT", "UPDATE", "DELETE"};
const QString guardPrefix = QStringLiteral("older_version_guard_");

// What a refused writer is told, in the operator's language: an older version shows it in
// its error list as it stands. It names the build to start, and why.
QString guardRefusal()
{
    return QCoreApplication::translate(
               "Records",
               "halvorin-zn42 build %1 (or a later build) is running on these records, or was stopped "
               "on them by a kill or a power cut and not closed since; until it closes, only it writes "
               "them: an older version may misread where it left the parts, and another program "
               "writing them cannot be told from one. Close it (after a kill: start it and close it), "
               "then try again.")
        .arg(About::buildMark());
}

QString guardTrigger(const char *table, const char *write, const QString &raise)
{
    return QStringLiteral("CREATE TRIGGER %1%2_%3 BEFORE %4 ON %2 WHEN "
                          "(SELECT cell_size_check FROM pragma_cell_size_check) = 0 AND EXISTS "
                          "(SELECT 1 FROM property WHERE name = 'holders' AND substr(value, 1, 1) = "
                          "'[') BEGIN SELECT %5; END")
        .arg(guardPrefix, QLatin1String(table), QString::fromLatin1(write).toLower(), QLatin1String(write),
             raise);
}

// The guard's triggers, with the words of this build and language: those of another
// build or language are replaced whole, in one transaction, so no write slips between.
void guardFromOlderVersions(QSqlDatabase &db)
{
    const QString raise = QStringLiteral("RAISE(ABORT, '%1')")
                              .arg(QString(guardRefusal()).replace(u'\'', QStringLiteral("''")));
    const int wanted = int(std::size(guardedTables) * std::size(guardedWrites));
    QSqlQuery count(db);
    count.prepare(
        QStringLiteral("SELECT count(*), (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                       "name LIKE :prefix) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                       ":prefix AND instr(sql, :raise) > 0"));
    count.bindValue(QStringLiteral(":prefix"), guardPrefix + QLatin1Char('%'));
    count.bindValue(QStringLiteral(":raise"), raise);
    if (count.exec() && count.next() && count.value(0).toInt() == wanted && count.value(1).toInt() == wanted)
        return;
    count.finish();
    if (!db.transaction()) {
        qCWarning(lcX) << "records' guard not written:" << db.lastError().text();
        return;
    }
    bool written = true;
    for (const char *table : guardedTables)
        for (const char *write : guardedWrites) {
            QSqlQuery query(db);
            written = written &&
                      exec(query, QStringLiteral("DROP TRIGGER IF EXISTS %1%2_%3")
                                      .arg(guardPrefix, QLatin1String(table),
                                           QString::fromLatin1(write).toLower())) &&
                      exec(query, guardTrigger(table, write, raise));
        }
    if (!written || !db.commit()) {
        qCWarning(lcX) << "records' guard not written:" << db.lastError().text();
        db.rollback();
    }
}

// A commit writes each page it changed to the log whole, and a move changes a few rows
// of a few bytes: 1 KiB pages write a quarter of what 4 KiB pages do, and the flash
// lasts as much longer. A new file takes them at once; one written with larger pages is
// rewritten with them while that takes a moment (a few MiB), else kept as it is.
constexpr int smallPage = 1024;
constexpr qint64 largestRewritten = 64 * 1024 * 1024;

int pageSize(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("PRAGMA page_size")) && query.next() ? query.value(0).toInt() : 0;
}

void takeSmallPages(QSqlDatabase &db, const QString &file)
{
    exec(db, QStringLiteral("PRAGMA page_size=%1").arg(smallPage));
    const int size = pageSize(db);
    if (size == smallPage || size == 0)
        return;
    if (QFileInfo(file).size() > largestRewritten) {
        qCInfo(lcX).noquote() << QStringLiteral("%1 keeps its %2-byte pages: too large to rewrite at start")
                                     .arg(file)
                                     .arg(size);
        return;
    }
    // Pages change size only outside the log, by a rewrite of the whole file that a
    // crash rolls back; another connection on the file refuses it, and the file stays.
    // The log says why in SQLite's own words, without the driver's.
    QSqlQuery query(db);
    const auto cause = [&query] { return Databases::causeOf(query.lastError()); };
    std::optional<QString> kept;
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) || !query.next())
        kept = cause();
    else if (const QString mode = query.value(0).toString();
             mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
        kept = QStringLiteral("another connection has the file open (its journal stays %1)").arg(mode);
    else if (!query.exec(QStringLiteral("PRAGMA page_size=%1").arg(smallPage)) ||
             !query.exec(QStringLiteral("VACUUM")))
        kept = cause();
    qCInfo(lcX).noquote() << QStringLiteral("%1: pages of %2 bytes %3")
                                 .arg(file)
                                 .arg(pageSize(db))
                                 .arg(kept ? QStringLiteral("kept: ") + *kept : QStringLiteral("now"));
}

// Nested scopes leave the connection unsynced until the outermost ends.
thread_local int unsyncedDepth = 0;
// Nested scopes keep the connection synced until the outermost ends; they outweigh both
// the thread's unsynced scopes and the process's deferral.
thread_local int syncedDepth = 0;
// Every connection's commits unsynced, and a checkpoint asked for meanwhile left for
// the end of it.
std::atomic<bool> syncsDeferred{false};
std::atomic<bool> checkpointOwed{false};

// The sync mode last set on this thread's connection.
struct AppliedSyncs {
    QString connection;
    int opening = -1;
    bool full = true;
};
thread_local AppliedSyncs appliedSyncs;

// Each connection takes the mode the thread and the process ask for as it is reached,
// so a thread's next write after a deferral ends is synced again.
bool fullSyncs()
{
    return syncedDepth > 0 || (unsyncedDepth == 0 && !syncsDeferred.load());
}

QSqlDatabase withSyncs(QSqlDatabase db)
{
    if (!db.isOpen())
        return db;
    const bool full = fullSyncs();
    const int opening = sessionsOpenings.load();
    if (appliedSyncs.connection == db.connectionName() && appliedSyncs.opening == opening &&
        appliedSyncs.full == full)
        return db;
    QSqlQuery query(db);
    if (exec(query,
             full ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL")))
        appliedSyncs = {db.connectionName(), opening, full};
    return db;
}

void dropCopy(const QString &name)
{
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

// How long a write check waits for another connection's lock: long enough for a write
// of this program's own, far shorter than the usual wait, so a start under a lock
// answers at once.
constexpr int probeWaitMs = 300;

// Whether a statement failed on another connection's lock (SQLite's busy and locked
// codes, extended ones included), not on the file.
bool lockedBy(const QSqlError &error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    return number && (code == 5 || code == 6);
}

} // namespace

QString Databases::causeOf(const QSqlError &error)
{
    const QString words = error.databaseText().trimmed();
    if (words.isEmpty())
        return error.driverText().trimmed();
    // A write past a file-size limit (ulimit -f) fails, the signal being ignored, and
    // SQLite says only "disk I/O error" or "database or disk is full".
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    rlimit size{};
    if (number && (code == sqliteIoError || code == sqliteFull) && ::getrlimit(RLIMIT_FSIZE, &size) == 0 &&
        size.rlim_cur != RLIM_INFINITY)
        return QCoreApplication::translate(
                   "Records", "%1 (this program may write no file past %2 bytes: a file-size limit, "
                              "ulimit -f)")
            .arg(words)
            .arg(qulonglong(size.rlim_cur));
    return words;
}

const QString Databases::writeProbe = QStringLiteral("insert into parcel (session_name) values ('.');");

Databases::Outcome Databases::open(const QString &connection, const QString &file, const QString &script)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    qCInfo(lcX).noquote() << QStringLiteral("using %1/sqlite db: ").arg(connection) << file;
    const bool newFile = QFileInfo(file).size() == 0;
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
        takeSmallPages(db, file);
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        makeDurable(db);
        markAsThisVersion(db);
    }

    QFile sql(script);
    if (!sql.open(QIODevice::ReadOnly)) {
        qCCritical(lcX).noquote() << QStringLiteral("Failed to open %1.sql").arg(connection);
        return NoScript;
    }
    const QString text = QString::fromUtf8(sql.readAll());
    sql.close();
    qCDebug(lcX) << "sql" << text;
    const QString fault = runScript(db, text);
    if (connection == sessions) {
        QMutexLocker lock(&schemaFaultLock);
        schemaFault = fault;
        schemaOnNewFile = newFile;
    }
    if (connection == sessions)
        guardFromOlderVersions(db);
    return Opened;
}

QSqlDatabase Databases::sessionsHere()
{
    return sessionsHere(usualWait());
}

QSqlDatabase Databases::sessionsOpen()
{
    QSqlDatabase db = sessionsHere();
    if (!db.isOpen())
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not open.").arg(sessions));
    return db;
}

QSqlDatabase Databases::sessionsHere(int waitMs)
{
    QThread *here = QThread::currentThread();
    const QThread *owner = sessionsOwner.load();
    if (!owner || owner == here)
        return withSyncs(withWait(QSqlDatabase::database(sessions, false), waitMs));
    const int opening = sessionsOpenings.load();
    if (!threadCopy.name.isEmpty()) {
        if (threadCopy.opening == opening && QSqlDatabase::contains(threadCopy.name))
            return withSyncs(withWait(QSqlDatabase::database(threadCopy.name, false), waitMs));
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
    markAsThisVersion(db);
    threadCopy = {name, opening};
    withWait(db, waitMs);
    withSyncs(db);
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
    ++unsyncedDepth;
    sessionsHere();
}

Databases::UnsyncedCommits::~UnsyncedCommits()
{
    --unsyncedDepth;
    sessionsHere();
}

Databases::SyncedCommits::SyncedCommits()
{
    ++syncedDepth;
    sessionsHere();
}

Databases::SyncedCommits::~SyncedCommits()
{
    --syncedDepth;
    sessionsHere();
}

void Databases::deferSyncs()
{
    syncsDeferred = true;
}

void Databases::endDeferredSyncs()
{
    syncsDeferred = false;
    sessionsHere();
}

bool Databases::syncsAreDeferred()
{
    return syncsDeferred.load();
}

bool Databases::commitsAreSynced()
{
    return fullSyncs();
}

void Databases::checkpointIfOwed()
{
    if (checkpointOwed.exchange(false))
        checkpoint(Passive);
}

void Databases::setBriefWaits(bool brief)
{
    if (briefWaits.exchange(brief) != brief)
        qCInfo(lcX) << "sessions.db waits" << (brief ? briefWaitMs : usualWaitMs) << "ms for a lock";
}

QString Databases::runScript(QSqlDatabase &db, const QString &text)
{
    QString firstFault;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString statement = piece.trimmed();
        QSqlQuery query(db);
        if (!statement.isEmpty() && !exec(query, statement) && firstFault.isEmpty())
            firstFault = causeOf(query.lastError());
    }
    return firstFault;
}

void Databases::checkpoint(Checkpoint mode)
{
    // Its syncs would cover the deferred commits one by one.
    if (mode == Passive && syncsDeferred.load()) {
        checkpointOwed = true;
        return;
    }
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

RunRecords::Writability Databases::writability()
{
    using Writability = RunRecords::Writability;
    // Nothing of it stays: its commit need not reach the disk by itself.
    const UnsyncedCommits unsynced;
    const QSqlDatabase db = sessionsHere(probeWaitMs);
    if (!db.isOpen())
        return {Writability::Unwritable, db.databaseName(),
                QCoreApplication::translate("Records", "DB (%1) is not open.").arg(sessions)};
    // The trial row is written and taken out again in one transaction that is committed:
    // a read-only file or a lock refuses the row, and a disk too full for it refuses the
    // commit that puts it there. Nothing of it stays, not even its id.
    QSqlQuery probe(db);
    const bool began = probe.exec(QStringLiteral("savepoint writable;"));
    bool wrote = began && probe.exec(writeProbe) &&
                 probe.exec(QStringLiteral("delete from parcel where rowid = last_insert_rowid();"));
    QSqlError error = probe.lastError();
    if (began) {
        QSqlQuery end(db);
        if (wrote && !end.exec(QStringLiteral("release writable;"))) {
            wrote = false;
            error = end.lastError();
        }
        if (!wrote) {
            end.exec(QStringLiteral("rollback to writable;"));
            end.exec(QStringLiteral("release writable;"));
        }
    }
    if (wrote)
        return {};
    QString cause = causeOf(error);
    // A table missing because the schema could not be written at start ("no such table")
    // comes second to why it is missing. On a file that start made, the tables are missing
    // also when the trial write meets the same cause again (a file-size limit the shared
    // index is past): said so, the cause not repeated. On an older file they were made
    // before, and the cause alone is the reason.
    if (QMutexLocker lock(&schemaFaultLock);
        !schemaFault.isEmpty() && (schemaFault != cause || schemaOnNewFile))
        cause =
            schemaFault == cause
                ? QCoreApplication::translate("Records", "%1 at start, so that its tables are not all there")
                      .arg(schemaFault)
                : QCoreApplication::translate("Records",
                                              "%1 at start, so that its tables are not all there (%2)")
                      .arg(schemaFault, cause);
    return {lockedBy(error) ? Writability::Locked : Writability::Unwritable, db.databaseName(), cause};
}
