#include "records/HolderCheckpoint.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Parcel.h"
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

#include <atomic>

namespace {

std::atomic<bool> enabled{true};
// The moves of the last write under way, until the write that records them.
QMutex pendingLock;
QJsonArray pendingMoves;
// The record step has run for the pending moves.
bool stepTaken = false;
HolderCheckpoint::RecordStep recordStep;
const QString movesKey = QStringLiteral("transfers");

// A row of the key-value table the schema has always had: the checkpoint needs no
// table of its own.
const QString rowName = QStringLiteral("holders");

QSqlDatabase sessions()
{
    QSqlDatabase db = Databases::sessionsHere();
    if (!db.isOpen())
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not open.").arg(Databases::sessions));
    return db;
}

[[noreturn]] void failed(const QSqlQuery &query, const char *what)
{
    EX_THROW(Exx::EX_SQLITE_PARCEL, QStringLiteral("Holder checkpoint not %1.").arg(QLatin1String(what)),
             {{QStringLiteral("query"), query.lastQuery()},
              {QStringLiteral("errorText"), query.lastError().text()}});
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

QList<Statistics *> scopes()
{
    return {objectRegistry.job, objectRegistry.project, objectRegistry.session};
}

const QString scopeKeys[] = {QStringLiteral("job"), QStringLiteral("project"), QStringLiteral("session")};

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

} // namespace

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
    state.insert(QStringLiteral("at"), QDateTime::currentMSecsSinceEpoch());
    return state;
}

void HolderCheckpoint::write(const QJsonObject &state)
{
    QJsonArray done;
    {
        QMutexLocker lock(&pendingLock);
        if (state.contains(movesKey)) {
            pendingMoves = state.value(movesKey).toArray();
            stepTaken = false;
        } else if (!std::exchange(stepTaken, false))
            done = std::exchange(pendingMoves, {});
        else
            pendingMoves = {};
    }
    if (!done.isEmpty() && recordStep)
        recordStep(done);
    QSqlQuery query(sessions());
    if (!query.prepare(
            QStringLiteral("insert or replace into property (name, value) values (:name, :value);")))
        failed(query, "prepared");
    query.bindValue(QStringLiteral(":name"), rowName);
    query.bindValue(QStringLiteral(":value"),
                    QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
    if (!query.exec())
        failed(query, "written");
}

void HolderCheckpoint::writeNow()
{
    if (isEnabled())
        write(capture());
}

void HolderCheckpoint::writeUnderWay(const QJsonArray &transfers)
{
    if (!isEnabled() || transfers.isEmpty())
        return;
    QJsonObject state = capture();
    state.insert(movesKey, transfers);
    write(state);
}

void HolderCheckpoint::setRecordStep(RecordStep step)
{
    recordStep = std::move(step);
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
    QSqlQuery query(sessions());
    if (!query.prepare(QStringLiteral("select value from property where name = :name;")))
        failed(query, "prepared");
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!query.exec())
        failed(query, "read");
    if (!query.next())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(query.value(0).toByteArray(), &error);
    if (!document.isObject()) {
        qCCritical(lcX) << "holder checkpoint unreadable:" << error.errorString();
        return std::nullopt;
    }
    return document.object();
}

void HolderCheckpoint::clear()
{
    const QSqlDatabase db = Databases::sessionsHere();
    if (!db.isOpen())
        return;
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("delete from property where name = :name;")))
        return;
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!query.exec())
        qCCritical(lcX) << "holder checkpoint not removed:" << query.lastError().text();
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
    const QJsonObject sockets = state.value(QStringLiteral("sockets")).toObject();
    for (Device *unit : std::as_const(deviceList))
        putBack(unit->socketList(), sockets.value(unit->ioTag()), unit->ioTag());
    putBack(nozzleList, state.value(QStringLiteral("nozzles")), QStringLiteral("nozzles"));

    // Whether a move under way happened is unknown: its part is kept where it came from
    // and its destination, which may hold it, is not used until it has been dealt with.
    QStringList moves;
    for (const QJsonValue value : state.value(movesKey).toArray()) {
        const QJsonObject move = value.toObject();
        const QString from = move.value(QStringLiteral("from")).toString();
        const QString to = move.value(QStringLiteral("to")).toString();
        if (Holder *destination = holderTagged(to))
            destination->setPayloadId(Holder::Unavailable);
        moves << QCoreApplication::translate("HolderCheckpoint", "part %1 from %2 to %3")
                     .arg(move.value(QStringLiteral("part")).toInt())
                     .arg(from, to);
    }

    // The counters of the scopes the run counted into are in their rows, written with
    // each part; the snapshot's are older.
    const QJsonObject names = state.value(QStringLiteral("scopes")).toObject();
    const QList<Statistics *> all = scopes();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString name = names.value(scopeKeys[i]).toString();
        if (all.at(i) && !name.isEmpty()) {
            all.at(i)->setName(name);
            all.at(i)->load();
        }
    }

    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    if (!parcels)
        return {};
    QSet<int> held;
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            if (cell->isRegistered())
                held.insert(cell->payloadId());
    const QSet<int> inCells = held;
    QStringList named;
    QList<int> left;
    const auto leftIn = [&](const Holder *holder, const QString &tag) {
        if (!holder->isRegistered())
            return;
        held.insert(holder->payloadId());
        left << holder->payloadId();
        named << QStringLiteral("%1 in %2").arg(holder->payloadId()).arg(tag);
    };
    for (Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->socketList())
            leftIn(socket, socket->cellLongTag());
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        leftIn(nozzle, nozzle->nozzleTag());
    parcels->recover(state.value(QStringLiteral("parcels")).toArray(), held);
    // A part the checkpoint has before its place owes no count: the clearing that deals
    // with it counts it.
    parcels->keepOwedOf(inCells);

    for (const int id : std::as_const(left)) {
        Parcel *parcel = parcels->contains(id) ? parcels->parcel(id) : nullptr;
        if (parcel && parcel->retCode() == -1)
            parcel->setRetCode(interruptedCode);
    }
    parcels->setLeftBehind(left);
    if (named.isEmpty() && moves.isEmpty())
        return {};
    QStringList said;
    if (!named.isEmpty())
        said << QStringLiteral("Parts left in sockets or on nozzles by an interrupted run: %1.")
                    .arg(named.join(QStringLiteral(", ")));
    if (!moves.isEmpty())
        said << QCoreApplication::translate("HolderCheckpoint",
                                            "Moves under way when the program stopped, check both places "
                                            "of each: %1; the second stays out of use until a clearing or "
                                            "a reset.")
                    .arg(moves.join(QStringLiteral(", ")));
    said << QStringLiteral("Run a clearing before the next production run.");
    const QString text = said.join(QLatin1Char(' '));
    qCCritical(lcX).noquote() << text;
    XRAY_CATCH(EX_THROW(Exx::EX_GENERIC, text, {{QStringLiteral("parcels"), idsOf(left)}}));
    return text;
}
