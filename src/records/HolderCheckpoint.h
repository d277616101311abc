#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

class QSqlDatabase;

// Where every part is, kept in sessions.db after each completed pick and place of a
// production run, so that a program killed at any moment comes back with the parts
// where they were: the payloads of every medium's cells, the units' sockets and the
// nozzles, the fill counts of the reels and tubes, the records of the parts on their
// way (the rest are in the parcel table), and the names of the three scopes.
// The machine snapshot is written at a close and at a store; it holds all of this
// too (every pocket's part, the held pockets, the counts), so the store removes the
// checkpoint, and one found at start means the program did not close or store since.
//
// A run writes it on the records thread, through that thread's connection, and a write
// joins the transaction open there; the start and the close read and remove it on the
// user-interface thread.
class HolderCheckpoint {
public:
    // The result given to a part that was in a socket or on a nozzle when the program
    // died: whether and how far it was programmed is unknown, so it is never programmed
    // again and goes to the reject medium.
    static constexpr int interruptedCode = 110;

    // Off only to measure what the checkpoints cost.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // The snapshot service's holders, with the time ("at") they were taken.
    static QJsonObject capture();
    // Replaces the stored checkpoint; EX_SQLITE_PARCEL when it cannot be written.
    static void write(const QJsonObject &state);
    // capture and write, when enabled.
    static void writeNow();
    // The record of part written at last (a count settled at a start, its place refused
    // before): its move under way is settled with it, also when its pocket has been
    // exchanged or reset since, so the checkpoint shows the part where its row says and no
    // kill after it puts the part back on its nozzle. Other moves stay under way; while
    // one of them has happened unrecorded (its destination holds the part, or, for a
    // medium's pocket, its nozzle no longer does) the stored row is kept as it is.
    static void writeSettled(int part);
    // Where parts are changed outside the moves (an exchange, a medium's reset, the
    // operator's start pocket, a map posted): kept as a move's record is. The parts placed
    // whose records were refused are counted first, as the next start would count them,
    // and their moves settled with them. Moves under way keep their form, the holders
    // before them; while one has happened (as for writeSettled) its record follows at once
    // and keeps the change with it. On the records thread.
    static void writeChanged();
    // writeChanged on the records thread, waited for (a failure goes to the error list),
    // after the held pockets a medium gave back are dropped. On any thread but one the
    // records thread waits for.
    static void keepChange();
    // The scopes' names in the stored checkpoint, when there is one, brought up to those
    // in use: a restart takes the scopes from it, and a job confirmed from outside while a
    // run goes (or a move's record is missing) is the one it must find. The holders stay
    // as the checkpoint has them; written also when they name those scopes already, as a
    // record not yet synced may. On the records thread.
    static void keepScopes();
    // Whether the checkpoint names the scopes in use: as written (a move's record written
    // and not yet synced counts), or as this program's syncs took it to the disk (it does
    // not: a power cut takes it back). keepScopes then has nothing to do. From any thread.
    enum Durability { AsWritten, AsSynced };
    static bool namesScopes(Durability durability);
    // From the close's store of the snapshot on, no checkpoint is written: the snapshot
    // holds every part, and a row written after it would make the next start take the
    // close for a kill. The start lifts the seal.
    static void setSealed(bool on);
    // Before parts move between holders: the checkpoint with the moves under way, each
    // {"part", "from", "to"} by the holders' tags. The next write without them is the
    // moves' record.
    static void writeUnderWay(const QJsonArray &transfers);
    // Called with the moves under way when their record is about to be written, before
    // anything of it is; whatever it throws fails the record. Only tests stop here.
    using RecordStep = std::function<void(const QJsonArray &transfers)>;
    static void setRecordStep(RecordStep step);
    // Called with the moves about to be written as under way, before their row is: the
    // record of the move before them is written then, its sync still to come with theirs.
    // Only tests stop here.
    static void setUnderWayStep(RecordStep step);
    // Runs the record step of the moves under way now, once, for a record that writes
    // rows of its own before the checkpoint (a placed part's), so that the step still
    // comes before anything of the record is written.
    static void aboutToRecord();
    // The stored checkpoint whole: its row with the change written since applied.
    static std::optional<QJsonObject> read();
    // The same from another connection (a reader of the file, a test's).
    static std::optional<QJsonObject> readFrom(const QSqlDatabase &db);
    // The write last made may not be stored (its transaction was rolled back): the next
    // one is written whole.
    static void forgetWritten();
    // Removes the stored checkpoint: the snapshot holds it all. The database's words
    // when it could not (also logged), empty when it was removed.
    static QString clear();
    // Whether a move under way has not had its record written (a run that ended in it).
    static bool hasUnresolved();
    // Before a close stores the snapshot: every move still under way (its record was
    // never written) whose destination does not hold its part leaves that destination
    // to be checked, as a restart after a kill would, so the close may drop the row.
    // The moves count as settled then.
    static void markUnresolved();

    // At start, after the snapshot: a stored checkpoint puts the holders, the records
    // on their way and the scopes' counters back, gives every part left in a socket or
    // on a nozzle without result interruptedCode, names them in the log and to the
    // error sink, and keeps them as the parcel store's parts left behind. A move that
    // was under way leaves its part where it came from and its destination unavailable
    // (it may hold the part): both places are named to be checked. Returns what it
    // named, empty when there was nothing.
    static QString recover();

    // What the screen calls the place a tag names (a medium's pocket, a unit's socket, a
    // nozzle), in the interface's language, for the operator's texts; the tag itself when
    // no place has it. The log, the routes and the stored rows keep the tags.
    static QString screenName(const QString &tag);

private:
    // The row as it is given, unless sealed (false then); EX_SQLITE_PARCEL on a failure.
    static bool storeRow(const QJsonObject &state);
};
