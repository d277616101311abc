#pragma once

#include "auto/RunRecords.h"

#include <QString>

class QSqlDatabase;
class QSqlError;

// The two record databases of the library folder. main opens both at start-up under
// fixed connection names on the user-interface thread. A connection serves only the
// thread that opened it: another thread that keeps records (the records thread) reaches
// sessions.db through sessionsHere, which gives it a connection of its own.
class Databases {
public:
    static inline const QString users = QStringLiteral("users");
    static inline const QString sessions = QStringLiteral("sessions");

    enum Outcome { Opened, NotOpened, NoScript };
    enum Checkpoint { Passive, Truncate };

    // Registers the connection on file, opens it (a missing file is created) and runs
    // every statement of the schema script; a failing statement is logged and the rest
    // still run. "sessions" runs write-ahead logged. A connection whose driver is
    // missing throws EX_SQLITE_INITIALIZER.
    static Outcome open(const QString &connection, const QString &file, const QString &script);

    // The sessions.db connection of the calling thread: "sessions" on the thread that
    // opened it, elsewhere a copy of it opened for this thread, closed when the thread
    // ends. SQLite lets one connection write at a time; the others wait for it.
    static QSqlDatabase sessionsHere();
    // The same, waiting at most waitMs for another connection's lock, until the thread's
    // next plain sessionsHere: a question that must answer at once.
    static QSqlDatabase sessionsHere(int waitMs);
    // sessionsHere, open: EX_SQLITE_PARCEL ("DB (sessions) is not open.") when it is not.
    static QSqlDatabase sessionsOpen();

    // While set, a write that finds sessions.db locked by another connection gives up
    // after a moment instead of the usual five seconds, and is reported as ever: a run
    // that ended on a refused record ends its session at once, not one wait per write.
    static void setBriefWaits(bool brief);

    // While one lives, the commits of the calling thread's sessions.db connection are
    // written to the log but not synced: a kill keeps them, a power cut keeps them once
    // a later commit's sync has covered the log (it is written in order). For the
    // record of a move that has happened, whose part the next move's synced under-way
    // row makes durable before that move begins.
    class UnsyncedCommits {
    public:
        UnsyncedCommits();
        ~UnsyncedCommits();
        UnsyncedCommits(const UnsyncedCommits &) = delete;
        UnsyncedCommits &operator=(const UnsyncedCommits &) = delete;
    };

    // While one lives, the commits of the calling thread's sessions.db connection are
    // synced whatever else asks: also while a run's start defers its syncs, and inside
    // an UnsyncedCommits. For a row whose change is answered as done (a posted job): its
    // sync covers every commit before it in the log, the deferred ones included.
    class SyncedCommits {
    public:
        SyncedCommits();
        ~SyncedCommits();
        SyncedCommits(const SyncedCommits &) = delete;
        SyncedCommits &operator=(const SyncedCommits &) = delete;
    };

    // Between a run's start and its first move, and between its last move and its end,
    // the run writes a dozen rows (its scopes, its holders, the trial write), none of
    // which the machine waits on: every connection's commits then go to the log unsynced,
    // and a passive checkpoint asked for meanwhile is owed. The synced commit that ends
    // the deferral (the first move's under-way row, the run's settled holders) takes
    // them all to the disk with itself; a kill keeps them as ever.
    static void deferSyncs();
    static void endDeferredSyncs();
    static bool syncsAreDeferred();
    // Whether a commit of the calling thread's connection made now is synced before it
    // returns (the scopes above and the deferral as they stand).
    static bool commitsAreSynced();
    static void checkpointIfOwed();

    // Whether a row can be written now, on the calling thread's connection: one is
    // written and taken back, waiting only a moment for another connection's lock.
    static RunRecords::Writability writability();
    // The trial row that writability writes and takes back.
    static const QString writeProbe;

    // Why a statement failed, in the database's words where it gave any: the driver's own
    // ("Unable to fetch row") says nothing to an operator.
    static QString causeOf(const QSqlError &error);

    // Executes the statements of a script text split at ";", skipping blank pieces; the
    // cause of the first that failed, empty when none did.
    static QString runScript(QSqlDatabase &db, const QString &text);

    // Copies the write-ahead log of "sessions" into the database file, so that the
    // file alone holds every committed row. Passive never waits for a reader (a
    // session end); Truncate also empties the log and is
    // meant for the end of the program.
    static void checkpoint(Checkpoint mode);
};
