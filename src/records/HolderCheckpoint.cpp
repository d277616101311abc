#include "records/HolderCheckpoint.h"

#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "media/PocketParts.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "records/SnapshotService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <atomic>

namespace {

std::atomic<bool> enabled{true};
// The moves of the last write under way, until the write that records them.
QMutex pendingLock;
QJsonArray pendingMoves;
// The record step has run for the pending moves.
bool stepTaken = false;
HolderCheckpoint::RecordStep recordStep;
HolderCheckpoint::RecordStep underWayStep;
const QString movesKey = QStringLiteral("transfers");
const QString heldKey = QStringLiteral("heldPockets");

// A row of the key-value table the schema has always had holds the whole picture, as
// every version wrote it; a pick or place appends only what it changed, as a small row of
// its own table (numbered from 1 after each whole row): a page of the log, not the whole
// row, and no row that outgrows its page. The version before kept one change row, number
// 1, holding everything changed since the whole row, which reads the same way.
const QString rowName = QStringLiteral("holders");
const QString parcelsKey = QStringLiteral("parcels");
// The whole row's number, which a change names: a change of another row (an older
// start's, one a close removed) is never applied to this one.
const QString baseKey = QStringLiteral("base");
const QString patchKey = QStringLiteral("patch");
// Once the changes since the whole row add up to more than this, or to more than the
// whole row itself, the whole row is written again and the changes go: a start applies
// some hundred changes at most, and the whole row is rewritten about as seldom as the
// bytes it costs are worth.
constexpr qsizetype changesLimit = 16384;
// A single change longer than this is written as a whole row instead.
constexpr qsizetype changeLimit = 3000;
// The whole row this version writes is [rowForm, picture], where every version before it
// wrote the picture alone, an object. A version may misread a checkpoint another wrote
// (one that kept a single change row reads only the first of them; a later one may change
// what a change holds) and move parts on the wrong picture: an older version finds no
// object here and reads no checkpoint, and while such a row is stored the records refuse
// it every write (Databases: the older versions' guard), the trial row of a run's start
// included: it starts no run on a picture it may misread, and its close leaves the row.
constexpr int rowForm = 3;
// Held while a row is written, so the close's seal waits for a write under way.
QMutex rowLock;
bool sealed = false;

// The whole row last written (in its keyed form), under rowLock; a change is written
// against it only while it is known to be the stored one.
struct Written {
    bool known = false;
    QString file;
    double base = 0;
    // The picture the rows stored so far make, the number of the last change row and
    // the bytes of the whole row and of the changes since it.
    QJsonObject state;
    int changes = 0;
    qsizetype baseBytes = 0;
    qsizetype changeBytes = 0;
    // The scopes the stored rows name as far as a sync has taken them to the disk, null
    // until a write of this picture was synced: a move's record goes to the log unsynced
    // (the next move's under-way row syncs it), and a power cut takes back what it named.
    QJsonValue syncedScopes;
};
Written written;
double lastBase = 0;

// Under rowLock.
bool refusedAsSealed()
{
    if (sealed)
        qCWarning(lcX) << "holder checkpoint not written: the close has stored the snapshot";
    return sealed;
}

[[noreturn]] void failed(const QSqlQuery &query, const char *what)
{
    EX_THROW(Exx::EX_SQLITE_PARCEL, QStringLiteral("Holder checkpoint not %1.").arg(QLatin1String(what)),
             {{QStringLiteral("query"), query.lastQuery()},
              {QStringLiteral("errorText"), query.lastError().text()}});
}

// The records on their way by id, so that a part coming or going changes one entry of
// the change, not the whole list.
QJsonObject keyed(QJsonObject state)
{
    const QJsonValue records = state.value(parcelsKey);
    if (!records.isArray())
        return state;
    QJsonObject byId;
    for (const QJsonValue record : records.toArray())
        byId.insert(QString::number(record[QStringLiteral("parcel_id")].toInt()), record);
    state.insert(parcelsKey, byId);
    return state;
}

// The row's own form again: the records in the order of their ids.
QJsonObject listed(QJsonObject state)
{
    const QJsonValue records = state.value(parcelsKey);
    if (!records.isObject())
        return state;
    const QJsonObject byId = records.toObject();
    QList<std::pair<qint64, QJsonValue>> sorted;
    for (auto it = byId.begin(); it != byId.end(); ++it)
        sorted.append({it.key().toLongLong(), it.value()});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonArray list;
    for (const auto &[id, record] : sorted)
        list.append(record);
    state.insert(parcelsKey, list);
    return state;
}

// What turns before into after, key by key: {"v": value} for a new or replaced value,
// {"d": true} for one gone, {"o": change} inside an object and {"i": {index: value}}
// for the entries of a list that kept its length (a medium's pockets, the nozzles).
QJsonObject changeOf(const QJsonObject &before, const QJsonObject &after)
{
    QJsonObject change;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const QJsonValue was = before.value(it.key());
        const QJsonValue now = it.value();
        if (was == now)
            continue;
        if (was.isObject() && now.isObject()) {
            change.insert(it.key(),
                          QJsonObject{{QStringLiteral("o"), changeOf(was.toObject(), now.toObject())}});
        } else if (was.isArray() && now.isArray() && was.toArray().size() == now.toArray().size()) {
            const QJsonArray from = was.toArray();
            const QJsonArray to = now.toArray();
            QJsonObject entries;
            for (qsizetype i = 0; i < to.size(); ++i)
                if (from.at(i) != to.at(i))
                    entries.insert(QString::number(i), to.at(i));
            change.insert(it.key(), QJsonObject{{QStringLiteral("i"), entries}});
        } else {
            change.insert(it.key(), QJsonObject{{QStringLiteral("v"), now}});
        }
    }
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            change.insert(it.key(), QJsonObject{{QStringLiteral("d"), true}});
    return change;
}

QJsonObject changed(QJsonObject state, const QJsonObject &change)
{
    for (auto it = change.begin(); it != change.end(); ++it) {
        const QJsonObject step = it.value().toObject();
        if (step.contains(QStringLiteral("d"))) {
            state.remove(it.key());
        } else if (const QJsonValue inner = step.value(QStringLiteral("o")); inner.isObject()) {
            state.insert(it.key(), changed(state.value(it.key()).toObject(), inner.toObject()));
        } else if (const QJsonValue entries = step.value(QStringLiteral("i")); entries.isObject()) {
            QJsonArray list = state.value(it.key()).toArray();
            const QJsonObject byIndex = entries.toObject();
            for (auto entry = byIndex.begin(); entry != byIndex.end(); ++entry) {
                bool number = false;
                const qsizetype i = entry.key().toLongLong(&number);
                if (number && i >= 0 && i < list.size())
                    list[i] = entry.value();
            }
            state.insert(it.key(), list);
        } else if (step.contains(QStringLiteral("v"))) {
            state.insert(it.key(), step.value(QStringLiteral("v")));
        }
    }
    return state;
}

[[noreturn]] void failedToRead(const QString &why)
{
    qCCritical(lcX).noquote() << why;
    EX_THROW(Exx::EX_SQLITE_PARCEL, why);
}

QJsonObject parsed(const QByteArray &text, const char *what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (!document.isObject()) {
        qCCritical(lcX) << "holder checkpoint" << what << "unreadable:" << error.errorString();
        return {};
    }
    return document.object();
}

// The picture of a whole row: this version's form, or an older version's object. A form
// of a later version is not read as one it knows.
QJsonObject wholeRow(const QByteArray &text)
{
    if (!text.trimmed().startsWith('['))
        return parsed(text, "row");
    const QJsonArray form = QJsonDocument::fromJson(text).array();
    if (form.size() == 2 && form.at(0) == QJsonValue(rowForm) && form.at(1).isObject())
        return form.at(1).toObject();
    failedToRead(QStringLiteral("Holder checkpoint not read: its row is of a form this version does not "
                                "know (%1)")
                     .arg(QString::fromUtf8(text.left(16))));
}

QJsonArray idsOf(const QList<int> &ids)
{
    QJsonArray array;
    for (const int id : ids)
        array.append(id);
    return array;
}

// Puts the stored payloads back when the places are still as many as then; a medium
// rebuilt in between keeps what the snapshot gave it.
template <typename List> void putBack(const List &holders, const QJsonValue &stored, const QString &where)
{
    const QJsonArray ids = stored.toArray();
    if (ids.size() != holders.size()) {
        if (!stored.isUndefined())
            qCWarning(lcX) << "checkpoint of" << where << "holds" << ids.size() << "places for"
                           << holders.size() << ", kept as the snapshot has it";
        return;
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QJsonValue id = ids.at(i);
        const int payload = id.toInt(Holder::Free);
        holders.at(i)->setPayloadId(id.isDouble() && payload >= Holder::Free ? payload : Holder::Free);
    }
}

// Which of trays M and A works, as the checkpoint has it: the new working tray is marked
// first, so the pair never has none. A row written before it was kept has none: the trays
// keep what the snapshot gave them.
void putBackWorkingTray(const QJsonObject &working)
{
    QList<Tray *> pair;
    for (Io *io : {objectRegistry.trayM, objectRegistry.trayA})
        if (auto *tray = qobject_cast<Tray *>(io); tray && working.value(tray->ioTag()).isBool())
            pair << tray;
    std::stable_sort(pair.begin(), pair.end(), [&working](const Tray *a, const Tray *b) {
        return working.value(a->ioTag()).toBool() && !working.value(b->ioTag()).toBool();
    });
    for (Tray *tray : std::as_const(pair))
        tray->setIsCurrent(working.value(tray->ioTag()).toBool());
}

QList<Statistics *> scopes()
{
    return {objectRegistry.job, objectRegistry.project, objectRegistry.session};
}

const QString scopeKeys[] = {QStringLiteral("job"), QStringLiteral("project"), QStringLiteral("session")};

QJsonObject scopeNames()
{
    QJsonObject names;
    const QList<Statistics *> all = scopes();
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all.at(i))
            names.insert(scopeKeys[i], all.at(i)->name());
    return names;
}

// The holder a checkpoint names by its tag, or none.
Holder *holderTagged(const QString &tag)
{
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            if (cell->cellLongTag() == tag)
                return cell;
    for (Device *unit : std::as_const(deviceList))
        for (Socket *socket : unit->socketList())
            if (socket->cellLongTag() == tag)
                return socket;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->nozzleTag() == tag)
            return nozzle;
    return nullptr;
}

// The one pick of a part without a record (a blank) from a medium's pocket onto a nozzle
// under way in a checkpoint, as the part's row would have had it; none when there is none.
std::optional<DataParcelsModel::PickSource> pickUnderWay(const QJsonObject &state)
{
    std::optional<DataParcelsModel::PickSource> found;
    for (const QJsonValue move : state.value(movesKey).toArray()) {
        const auto *cell = qobject_cast<const Cell *>(holderTagged(move[QStringLiteral("from")].toString()));
        const auto *nozzle =
            qobject_cast<const Nozzle *>(holderTagged(move[QStringLiteral("to")].toString()));
        if (!cell || !cell->io() || !nozzle || move[QStringLiteral("part")].toInt() > 0)
            continue;
        if (found)
            return std::nullopt;
        found = DataParcelsModel::PickSource{
            int(cell->io()->ioId()), cell->cellIdx(), nozzle->nozzleId(),
            QDateTime::fromMSecsSinceEpoch(qint64(state.value(QStringLiteral("at")).toDouble()))};
    }
    return found;
}

// The texts of the recovery's report: the operator reads them translated, with the
// places by the screen's names; the log keeps them as written, with the tags.
const char *const partInText = QT_TRANSLATE_NOOP("HolderCheckpoint", "%1 in %2");
const char *const unrecordedInText = QT_TRANSLATE_NOOP("HolderCheckpoint", "a part without a record in %1");
const char *const partMovedText = QT_TRANSLATE_NOOP("HolderCheckpoint", "part %1 from %2 to %3");
const char *const partsLeftText =
    QT_TRANSLATE_NOOP("HolderCheckpoint", "Parts left in sockets or on nozzles by an interrupted run: %1.");
const char *const movesText = QT_TRANSLATE_NOOP(
    "HolderCheckpoint", "Moves under way when the program stopped, check both places of each: %1.");
// What becomes of the second places: a nozzle or a socket is dealt with by the clearing,
// a medium's pocket only by the operator.
const char *const outOfUseText =
    QT_TRANSLATE_NOOP("HolderCheckpoint", "%1 stays out of use until a clearing or a reset.");
const char *const heldPocketText =
    QT_TRANSLATE_NOOP("HolderCheckpoint", "%1 stays held, also after the clearing, until it is released or "
                                          "its medium is reset.");
const char *const clearingText =
    QT_TRANSLATE_NOOP("HolderCheckpoint", "Run a clearing before the next production run.");

// One report twice: for the operator and for the log.
struct Said {
    QStringList shown;
    QStringList logged;
    void add(const char *text, const QString &shownArg = {}, const QString &loggedArg = {})
    {
        const QString translated = QCoreApplication::translate("HolderCheckpoint", text);
        const QString written = QString::fromLatin1(text);
        shown << (shownArg.isNull() ? translated : translated.arg(shownArg));
        logged << (loggedArg.isNull() ? written : written.arg(loggedArg));
    }
};

// A place a move may have reached: out of use until it has been checked. A medium's
// pocket is also listed, so that it can be named and released alone.
void holdDestination(Holder *destination, const QString &tag, DataParcelsModel *parcels)
{
    destination->setPayloadId(Holder::Unavailable);
    if (parcels && qobject_cast<Cell *>(destination)) {
        QStringList held = parcels->heldPockets();
        if (!held.contains(tag))
            parcels->setHeldPockets(held << tag);
    }
}

// A part whose place into a medium's pocket was cut short waits for that pocket: its
// record names it, so that no run puts the part elsewhere while the pocket is held, and
// keeps what that place would have counted (a place into the reject medium, a fail).
void noteCutShort(DataParcelsModel *parcels, const QJsonValue &move)
{
    const int part = move[QStringLiteral("part")].toInt();
    const auto *cell = qobject_cast<const Cell *>(holderTagged(move[QStringLiteral("to")].toString()));
    if (part <= 0 || !cell || !cell->io() || !parcels || !parcels->contains(part))
        return;
    if (Parcel *parcel = parcels->parcel(part)) {
        parcel->setIdDestOut(int(cell->io()->ioId()));
        parcel->setIdDestCell(cell->cellIdx());
        parcel->setDestFails(move[QStringLiteral("fails")].toBool());
    }
}

} // namespace

QString HolderCheckpoint::screenName(const QString &tag)
{
    const Holder *holder = holderTagged(tag);
    if (const auto *cell = qobject_cast<const Cell *>(holder))
        return cell->cellLongName();
    if (const auto *socket = qobject_cast<const Socket *>(holder))
        return socket->cellLongName();
    if (const auto *nozzle = qobject_cast<const Nozzle *>(holder))
        return nozzle->nozzleName();
    return tag;
}

void HolderCheckpoint::setEnabled(bool on)
{
    enabled = on;
}

bool HolderCheckpoint::isEnabled()
{
    return enabled.load();
}

QJsonObject HolderCheckpoint::capture()
{
    QJsonObject state = SnapshotService::instance().holders();
    if (const DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        state.insert(heldKey, QJsonArray::fromStringList(parcels->heldPockets()));
    state.insert(QStringLiteral("at"), QDateTime::currentMSecsSinceEpoch());
    return state;
}

void HolderCheckpoint::setSealed(bool on)
{
    QMutexLocker lock(&rowLock);
    sealed = on;
    // A start reads what is stored; the first write after it is a whole row.
    written = {};
}

void HolderCheckpoint::forgetWritten()
{
    QMutexLocker lock(&rowLock);
    written = {};
}

bool HolderCheckpoint::storeRow(const QJsonObject &state)
{
    QMutexLocker lock(&rowLock);
    if (refusedAsSealed())
        return false;
    QSqlDatabase db = Databases::sessionsOpen();
    const QJsonObject now = keyed(state);
    // Until this write is known to be stored, the next one is a whole row.
    const Written before = std::exchange(written, {});
    // What is on the disk once this write's commit returns: its scopes when that commit is
    // synced, else those of the rows before it that were.
    const bool sameFile = before.known && before.file == db.databaseName();
    const QJsonValue syncedScopes = Databases::commitsAreSynced() ? now.value(QStringLiteral("scopes"))
                                    : sameFile                    ? before.syncedScopes
                                                                  : QJsonValue();
    QSqlQuery query(db);
    if (sameFile) {
        // Written also when nothing changed: the commit is what syncs the moves' records
        // before it (a run's end).
        const QJsonObject change = changeOf(before.state, now);
        const QByteArray text = QJsonDocument(QJsonObject{{baseKey, before.base}, {patchKey, change}})
                                    .toJson(QJsonDocument::Compact);
        const qsizetype changeBytes = before.changeBytes + text.size();
        if (text.size() <= changeLimit && changeBytes <= std::max(changesLimit, before.baseBytes)) {
            // A number left by an older whole row's changes is taken over: that row
            // names another whole row and is never applied to this one.
            if (!query.prepare(QStringLiteral("insert or replace into holders_change (seq, value) "
                                              "values (:seq, :value);")))
                failed(query, "prepared");
            query.bindValue(QStringLiteral(":seq"), before.changes + 1);
            query.bindValue(QStringLiteral(":value"), QString::fromUtf8(text));
            if (!query.exec())
                failed(query, "written");
            written = before;
            written.state = now;
            written.changes = before.changes + 1;
            written.changeBytes = changeBytes;
            written.syncedScopes = syncedScopes;
            return true;
        }
    }
    // A change that a stale row of an older whole row may still be stored beside is never
    // applied to this one: each whole row has a number of its own.
    const double base = std::max(double(QDateTime::currentMSecsSinceEpoch()), lastBase + 1);
    QJsonObject row = state;
    row.insert(baseKey, base);
    if (!query.prepare(
            QStringLiteral("insert or replace into property (name, value) values (:name, :value);")))
        failed(query, "prepared");
    const QByteArray text = QJsonDocument(QJsonArray{rowForm, row}).toJson(QJsonDocument::Compact);
    query.bindValue(QStringLiteral(":name"), rowName);
    query.bindValue(QStringLiteral(":value"), QString::fromUtf8(text));
    if (!query.exec())
        failed(query, "written");
    lastBase = base;
    // The changes of the whole row before go with it; left by a failure, they name that
    // row and are never applied to this one.
    QSqlQuery changes(db);
    if (!changes.exec(QStringLiteral("delete from holders_change;")))
        qCWarning(lcX) << "holder checkpoint's older changes not removed:" << changes.lastError().text();
    written = {true, db.databaseName(), base, now, 0, text.size(), 0, syncedScopes};
    return true;
}

void HolderCheckpoint::write(const QJsonObject &state)
{
    {
        // Not even a record's step is taken once the close has sealed the checkpoint.
        QMutexLocker lock(&rowLock);
        if (refusedAsSealed())
            return;
    }
    const bool underWay = state.contains(movesKey);
    QJsonArray done;
    if (!underWay) {
        QMutexLocker lock(&pendingLock);
        // The step already taken before the record began is not taken twice.
        if (!stepTaken)
            done = pendingMoves;
    }
    if (!done.isEmpty() && recordStep)
        recordStep(done);
    if (!storeRow(state))
        return;
    // Only a stored row changes what a restart finds: moves whose record failed stay
    // under way.
    QMutexLocker lock(&pendingLock);
    const QJsonArray moves = underWay ? state.value(movesKey).toArray() : QJsonArray();
    // The same moves written again (with a change made meanwhile) have had their step.
    if (moves != pendingMoves)
        stepTaken = false;
    pendingMoves = moves;
}

void HolderCheckpoint::writeNow()
{
    if (isEnabled())
        write(capture());
}

namespace {

// The move has happened: only its record is missing. A medium's pocket may no longer
// hold the part placed into it, as a tape steps on and a tube's mouth lets a part slide
// into its tube right after the place: the nozzle it came from no longer holds it then.
// Sockets and nozzles keep what they are given.
bool arrived(const QJsonValue &move)
{
    const int part = move[QStringLiteral("part")].toInt();
    if (part <= 0)
        return false;
    const Holder *destination = holderTagged(move[QStringLiteral("to")].toString());
    if (!destination)
        return false;
    if (destination->payloadId() == part)
        return true;
    const Holder *source = holderTagged(move[QStringLiteral("from")].toString());
    return qobject_cast<const Cell *>(destination) && source && source->payloadId() != part;
}

// The holders as they stand with the moves still under way, unless one of those has
// arrived: the holders then are no longer those before it, and its record is the write
// that keeps them.
void writeWithMoves(const QJsonArray &moves)
{
    if (!HolderCheckpoint::isEnabled())
        return;
    for (const QJsonValue move : moves)
        if (arrived(move))
            return;
    QJsonObject state = HolderCheckpoint::capture();
    if (!moves.isEmpty())
        state.insert(movesKey, moves);
    HolderCheckpoint::write(state);
}

} // namespace

void HolderCheckpoint::writeSettled(int part)
{
    QJsonArray rest;
    {
        QMutexLocker lock(&pendingLock);
        // Only a part that was placed owes its count: its move happened, also when its
        // pocket holds it no longer (the medium exchanged or reset since). Kept under way,
        // it would hold that pocket of the new medium at the next start.
        for (const QJsonValue move : std::as_const(pendingMoves))
            if (move[QStringLiteral("part")].toInt() != part)
                rest.append(move);
    }
    writeWithMoves(rest);
}

void HolderCheckpoint::writeChanged()
{
    // Before the start-up has brought the stored one back there is nothing to keep yet;
    // after the close, the snapshot holds it all.
    if (const MachineLifeCycle *life = machineLifeCycle; life && !life->notLoaded().isEmpty())
        return;
    // A part placed whose record was refused is counted first, as the next start would
    // count it: its record settles its move, so the change is written with the part where
    // its row says. Left owed, its move would keep the change from being written while
    // the pocket holds the part, and be kept under way into the new medium once it does
    // not: a kill before the next start would lose the change or the count. One that
    // still cannot be written stays owed, and the change is kept as well as it can be.
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        XRAY_CATCH(parcels->settleOwed());
    QJsonArray moves;
    {
        QMutexLocker lock(&pendingLock);
        moves = pendingMoves;
    }
    writeWithMoves(moves);
}

void HolderCheckpoint::writeUnderWay(const QJsonArray &transfers)
{
    if (!isEnabled() || transfers.isEmpty())
        return;
    if (underWayStep)
        underWayStep(transfers);
    QJsonObject state = capture();
    state.insert(movesKey, transfers);
    write(state);
}

void HolderCheckpoint::keepChange()
{
    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    if (!parcels)
        return;
    // A pocket its medium gave back is no longer offered for release.
    parcels->setHeldPockets(parcels->heldPockets());
    XRAY_CATCH(parcels->onRecordsThread([] { writeChanged(); }));
}

bool HolderCheckpoint::namesScopes(Durability durability)
{
    QMutexLocker lock(&rowLock);
    const QJsonValue named =
        durability == AsSynced ? written.syncedScopes : written.state.value(QStringLiteral("scopes"));
    return written.known && named == QJsonValue(scopeNames());
}

void HolderCheckpoint::keepScopes()
{
    if (namesScopes(AsSynced))
        return;
    std::optional<QJsonObject> row = read();
    if (!row)
        return;
    row->insert(QStringLiteral("scopes"), scopeNames());
    storeRow(*row);
}

void HolderCheckpoint::setRecordStep(RecordStep step)
{
    recordStep = std::move(step);
}

void HolderCheckpoint::setUnderWayStep(RecordStep step)
{
    underWayStep = std::move(step);
}

void HolderCheckpoint::aboutToRecord()
{
    QJsonArray moves;
    {
        QMutexLocker lock(&pendingLock);
        if (stepTaken || pendingMoves.isEmpty())
            return;
        stepTaken = true;
        moves = pendingMoves;
    }
    if (recordStep)
        recordStep(moves);
}

std::optional<QJsonObject> HolderCheckpoint::read()
{
    return readFrom(Databases::sessionsOpen());
}

std::optional<QJsonObject> HolderCheckpoint::readFrom(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("select value from property where name = :name;")))
        failed(query, "prepared");
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!query.exec())
        failed(query, "read");
    if (!query.next())
        return std::nullopt;
    QJsonObject state = wholeRow(query.value(0).toByteArray());
    if (state.isEmpty())
        return std::nullopt;
    // A row an older version wrote has no number and no change.
    const QJsonValue base = state.take(baseKey);
    if (!base.isDouble())
        return state;
    // A database the schema could not bring up to date (opened read-only) has no table
    // of changes: the row alone is the picture.
    QSqlQuery change(db);
    if (!change.exec(QStringLiteral("select seq, value from holders_change order by seq;")))
        return state;
    // The changes of this whole row, from 1 on without a gap; one naming another row (a
    // whole row written since, whose changes have not yet replaced them) ends them.
    QJsonObject picture = keyed(state);
    for (int expected = 1; change.next() && change.value(0).toInt() == expected; ++expected) {
        const QJsonObject row = parsed(change.value(1).toByteArray(), "change");
        if (row.value(baseKey) != base)
            break;
        picture = changed(picture, row.value(patchKey).toObject());
    }
    return listed(picture);
}

QString HolderCheckpoint::clear()
{
    const QSqlDatabase db = Databases::sessionsHere();
    if (!db.isOpen())
        return QCoreApplication::translate("Records", "DB (%1) is not open.").arg(Databases::sessions);
    // Removing a row that is not there is no failure, yet a database that may not be
    // written refuses even a delete that matches nothing: it is looked for first.
    QSqlQuery query(db);
    bool done = query.prepare(QStringLiteral("select count(*) from property where name = :name;"));
    if (done) {
        query.bindValue(QStringLiteral(":name"), rowName);
        done = query.exec() && query.next();
    }
    // The change goes with the row; one left by itself is never applied (it names a
    // row that is gone) and is only taken along when the row goes.
    if (done && query.value(0).toInt() > 0) {
        done = query.prepare(QStringLiteral("delete from property where name = :name;"));
        if (done) {
            query.bindValue(QStringLiteral(":name"), rowName);
            done = query.exec();
        }
        if (done) {
            QSqlQuery change(db);
            if (!change.exec(QStringLiteral("delete from holders_change;")))
                qCWarning(lcX) << "holder checkpoint's change not removed:" << change.lastError().text();
        }
    }
    {
        QMutexLocker lock(&rowLock);
        written = {};
    }
    if (!done) {
        const QString cause = query.lastError().text();
        qCCritical(lcX).noquote()
            << QStringLiteral("holder checkpoint in %1 not removed: %2").arg(db.databaseName(), cause);
        return cause;
    }
    QMutexLocker lock(&pendingLock);
    pendingMoves = {};
    return {};
}

bool HolderCheckpoint::hasUnresolved()
{
    QMutexLocker lock(&pendingLock);
    return !pendingMoves.isEmpty();
}

void HolderCheckpoint::markUnresolved()
{
    QJsonArray moves;
    {
        QMutexLocker lock(&pendingLock);
        moves = std::exchange(pendingMoves, {});
    }
    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    for (const QJsonValue value : std::as_const(moves)) {
        const int part = value[QStringLiteral("part")].toInt();
        const QString to = value[QStringLiteral("to")].toString();
        Holder *destination = holderTagged(to);
        // A destination that holds the part has its record: the move is settled.
        if (!destination || (part > 0 && destination->payloadId() == part))
            continue;
        holdDestination(destination, to, parcels);
        noteCutShort(parcels, value);
        qCWarning(lcX).noquote() << QStringLiteral(
                                        "move of part %1 from %2 to %3 not recorded: %3 is to be checked")
                                        .arg(part)
                                        .arg(value[QStringLiteral("from")].toString(), to);
    }
}

QString HolderCheckpoint::recover()
{
    const std::optional<QJsonObject> stored = read();
    if (!stored)
        return {};
    const QJsonObject &state = *stored;
    qCWarning(lcX).noquote() << QStringLiteral("the program did not close: holders recovered as of %1")
                                    .arg(QDateTime::fromMSecsSinceEpoch(
                                             qint64(state.value(QStringLiteral("at")).toDouble()))
                                             .toString(Qt::ISODateWithMs));

    const QJsonObject cells = state.value(QStringLiteral("cells")).toObject();
    for (Io *io : ioList())
        putBack(io->ioCells(), cells.value(io->ioTag()), io->ioTag());
    // The counts as the last pick or place left them, each with the capacity it was filled
    // to: the snapshot's are those of the last store, and a tape or tube filled past them
    // would take parts it has no room for. A row written before the capacities were kept
    // beside the counts has none: the media keep the snapshot's capacities.
    const QJsonObject counts = state.value(QStringLiteral("counts")).toObject();
    const QJsonObject caps = state.value(QStringLiteral("caps")).toObject();
    for (Io *io : ioList())
        if (const QJsonValue filled = counts.value(io->ioTag()); filled.isArray())
            PocketParts::setFillCounts(io, filled.toArray(), caps.value(io->ioTag()).toArray());
    const QJsonObject sockets = state.value(QStringLiteral("sockets")).toObject();
    for (Device *unit : std::as_const(deviceList))
        putBack(unit->socketList(), sockets.value(unit->ioTag()), unit->ioTag());
    putBack(nozzleList, state.value(QStringLiteral("nozzles")), QStringLiteral("nozzles"));
    putBackWorkingTray(state.value(QStringLiteral("working")).toObject());
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel; parcels && state.contains(heldKey)) {
        QStringList held;
        for (const QJsonValue tag : state.value(heldKey).toArray())
            held << tag.toString();
        parcels->setHeldPockets(held);
    }

    // Whether a move under way happened is unknown: its part is kept where it came from
    // and its destination, which may hold it, is not used until it has been dealt with.
    // The log names the places by their tags, the operator by the screen's names.
    QStringList moves;
    QStringList movesLogged;
    // The second places, by the screen's names and by tags: pockets apart.
    QStringList outOfUse[2];
    QStringList held[2];
    for (const QJsonValue value : state.value(movesKey).toArray()) {
        const QJsonObject move = value.toObject();
        const QString from = move.value(QStringLiteral("from")).toString();
        const QString to = move.value(QStringLiteral("to")).toString();
        if (Holder *destination = holderTagged(to)) {
            holdDestination(destination, to, objectRegistry.dataParcelsModel);
            QStringList(&places)[2] = qobject_cast<Cell *>(destination) ? held : outOfUse;
            if (!places[1].contains(to)) {
                places[0] << screenName(to);
                places[1] << to;
            }
        }
        const int part = move.value(QStringLiteral("part")).toInt();
        moves << QCoreApplication::translate("HolderCheckpoint", partMovedText)
                     .arg(part)
                     .arg(screenName(from), screenName(to));
        movesLogged << QString::fromLatin1(partMovedText).arg(part).arg(from, to);
    }

    // The counters of the scopes the run counted into are in their rows, written with
    // each part; the snapshot's are older. A scope the snapshot names otherwise was
    // changed after this checkpoint was written when its stamp is later: it is kept (its
    // row is stored and synced before the change is answered), and the log says so. The
    // stamp has whole seconds, the checkpoint's time milliseconds: both are compared in
    // whole seconds, and a change stamped in the second the checkpoint was written is
    // taken, a tie never losing an answered post (one answered since the checkpoint was
    // synced names it there too).
    const QJsonObject names = state.value(QStringLiteral("scopes")).toObject();
    const double at = state.value(QStringLiteral("at")).toDouble();
    const double atSecond = std::floor(at / 1000);
    const QList<Statistics *> all = scopes();
    for (qsizetype i = 0; i < all.size(); ++i) {
        Statistics *scope = all.at(i);
        const QString name = names.value(scopeKeys[i]).toString();
        if (!scope || name.isEmpty())
            continue;
        const QString inSnapshot = scope->name();
        const double stamp = scope->conf().value(QStringLiteral("~")).toDouble();
        const bool snapshotNewer = !inSnapshot.isEmpty() && inSnapshot != name && stamp >= atSecond;
        if (!inSnapshot.isEmpty() && inSnapshot != name)
            qCWarning(lcX).noquote()
                << QStringLiteral("%1: the snapshot names \"%2\" (set %3), the records' checkpoint \"%4\" "
                                  "(written %5): \"%6\" taken, %7")
                       .arg(scopeKeys[i], outsideText(inSnapshot),
                            QDateTime::fromSecsSinceEpoch(qint64(stamp)).toString(Qt::ISODate),
                            outsideText(name),
                            QDateTime::fromMSecsSinceEpoch(qint64(at)).toString(Qt::ISODateWithMs),
                            outsideText(snapshotNewer ? inSnapshot : name),
                            snapshotNewer ? QStringLiteral("set in the second of the checkpoint or after it")
                                          : QStringLiteral("the checkpoint being later"));
        if (!snapshotNewer)
            scope->setName(name);
        scope->load();
    }

    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    if (!parcels)
        return {};
    QSet<int> inHolders;
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            if (cell->isRegistered())
                inHolders.insert(cell->payloadId());
    const QSet<int> inCells = inHolders;
    QStringList named;
    QStringList namedLogged;
    QList<int> left;
    const auto leftIn = [&](const Holder *holder, const QString &tag, const QString &name) {
        // A conversion's part has no record to mark: it is named, and production waits
        // for the clearing that puts it away as it waits for the recorded ones.
        if (holder->payloadId() == 0) {
            named << QCoreApplication::translate("HolderCheckpoint", unrecordedInText).arg(name);
            namedLogged << QString::fromLatin1(unrecordedInText).arg(tag);
            return;
        }
        if (!holder->isRegistered())
            return;
        inHolders.insert(holder->payloadId());
        left << holder->payloadId();
        named
            << QCoreApplication::translate("HolderCheckpoint", partInText).arg(holder->payloadId()).arg(name);
        namedLogged << QString::fromLatin1(partInText).arg(holder->payloadId()).arg(tag);
    };
    for (Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            leftIn(socket, socket->cellLongTag(), socket->cellLongName());
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        leftIn(nozzle, nozzle->nozzleTag(), nozzle->nozzleName());
    parcels->recover(state.value(QStringLiteral("parcels")).toArray(), inHolders);
    for (const QJsonValue move : state.value(movesKey).toArray())
        noteCutShort(parcels, move);
    // A part the checkpoint has before its place owes no count: the clearing that deals
    // with it counts it.
    parcels->keepOwedOf(inCells);

    for (const int id : std::as_const(left)) {
        Parcel *parcel = parcels->contains(id) ? parcels->parcel(id) : nullptr;
        if (parcel && parcel->retCode() == -1)
            parcel->setRetCode(interruptedCode);
    }
    parcels->setLeftBehind(left);
    // The rows of parts already picked still say what their first write said, without
    // a source: they get what the checkpoint holds of each, so a reader of the records
    // after a crash sees where every picked part came from. A part that owes its count
    // is written with it, as before.
    QList<int> carried;
    for (const QJsonValue record : state.value(QStringLiteral("parcels")).toArray())
        if (const int id = record[QStringLiteral("parcel_id")].toInt(); id > 0)
            carried << id;
    XRAY_CATCH(parcels->storeRecovered(carried));
    // A part whose pick a kill cut short after the nozzle had it has its first row and no
    // record: the restart put it back as the part without a record it was in its pocket,
    // and no holder names its row. The row says so, and where the part came from.
    QSet<int> known = inHolders;
    for (const int id : std::as_const(carried))
        known.insert(id);
    XRAY_CATCH(parcels->settleStrays(known, interruptedCode, pickUnderWay(state)));
    if (named.isEmpty() && moves.isEmpty())
        return {};
    Said said;
    if (!named.isEmpty())
        said.add(partsLeftText, named.join(QStringLiteral(", ")), namedLogged.join(QStringLiteral(", ")));
    if (!moves.isEmpty()) {
        const QString comma = QStringLiteral(", ");
        said.add(movesText, moves.join(comma), movesLogged.join(comma));
        if (!outOfUse[1].isEmpty())
            said.add(outOfUseText, outOfUse[0].join(comma), outOfUse[1].join(comma));
        if (!held[1].isEmpty())
            said.add(heldPocketText, held[0].join(comma), held[1].join(comma));
    }
    said.add(clearingText);
    qCCritical(lcX).noquote() << said.logged.join(QLatin1Char(' '));
    const QString text = said.shown.join(QLatin1Char(' '));
    XRAY_CATCH(EX_THROW(Exx::EX_GENERIC, text, {{QStringLiteral("parcels"), idsOf(left)}}));
    return text;
}
