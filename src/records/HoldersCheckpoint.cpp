/*
 * Turns the payload ids of the cells, sockets and nozzles into one JSON object and back. Within a
 * tag's array, or within the nozzle array, an id is tied to its place by position alone, so
 * capture and apply must walk the same lists in the same order. store writes through the
 * connection it is given, while load and remove fetch the sessions connection themselves. A
 * statement that fails throws EX_SQLITE_SESSION with the query's text and the driver's error.
 */
#include "HoldersCheckpoint.h"

#include "core/Ex.h"
#include "core/JsonNumber.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "records/Databases.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace {

const QString rowName = QStringLiteral("holders");

// A holder's index becomes its id's index in the array, which is what applyIds relies on to find
// the holder again.
QJsonArray idsOf(const QList<Holder *> &holders)
{
    QJsonArray ids;
    for (const Holder *holder : holders)
        ids.append(holder->payloadId());
    return ids;
}

// A list of derived pointers does not convert to QList<Holder *>, so the pointers are copied into
// a new list. The places themselves are not copied: setting an id through the result reaches the
// real one.
template <typename T> QList<Holder *> holdersOf(const QList<T *> &places)
{
    return QList<Holder *>(places.cbegin(), places.cend());
}

void applyIds(const QList<Holder *> &holders, const QJsonArray &ids, QList<int> &held)
{
    // Stops at the shorter list: with three holders and two ids the third holder is left alone and
    // is not added to held.
    for (qsizetype i = 0; i < holders.size() && i < ids.size(); ++i) {
        Holder *holder = holders.at(i);
        holder->setPayloadId(
            jsonWhole(ids.at(i), holder->payloadId(), Holder::Free, std::numeric_limits<int>::max()));
        // Asked after the id is set, so a place that kept its own id is listed too when that id is
        // registered.
        if (holder->isRegistered())
            held << holder->payloadId();
    }
}

QSqlDatabase sessions()
{
    // The second argument asks Qt to open a closed connection. An open that fails shows only in
    // isOpen, hence the check after it.
    QSqlDatabase db = QSqlDatabase::database(Databases::sessions, true);
    if (!db.isOpen())
        EX_THROW(Exx::EX_SQLITE_SESSION, QStringLiteral("DB (%1) is not open.").arg(Databases::sessions));
    return db;
}

// Call it directly after the failed exec, while the query still carries the statement and error
// reported here.
[[noreturn]] void failed(const QSqlQuery &query)
{
    EX_THROW(Exx::EX_SQLITE_SESSION,
             QStringLiteral("DB (%1) is not executed properly.").arg(Databases::sessions),
             {{QStringLiteral("query"), query.lastQuery()},
              {QStringLiteral("errorText"), query.lastError().text()}});
}

} // namespace

QJsonObject HoldersCheckpoint::capture()
{
    QJsonObject cells;
    for (Io *io : ioList())
        cells.insert(io->ioTag(), idsOf(holdersOf(io->teachCells())));
    QJsonObject sockets;
    for (Device *device : std::as_const(deviceList))
        sockets.insert(device->ioTag(), idsOf(holdersOf(device->socketList())));
    // The nozzles have no tag level, so their array spans the whole nozzle list. "~" is the local
    // time of the capture; apply does not read it.
    return {{QStringLiteral("cells"), cells},
            {QStringLiteral("sockets"), sockets},
            {QStringLiteral("nozzles"), idsOf(holdersOf(nozzleList))},
            {QStringLiteral("~"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}};
}

void HoldersCheckpoint::store(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // The old row gives way only through a uniqueness conflict on name; without that constraint
    // each store would add another row.
    query.prepare(QStringLiteral("insert or replace into property (name, value) values (:name, :value);"));
    query.bindValue(QStringLiteral(":name"), rowName);
    query.bindValue(QStringLiteral(":value"), QJsonDocument(capture()).toJson(QJsonDocument::Compact));
    if (!query.exec())
        failed(query);
}

std::optional<QJsonObject> HoldersCheckpoint::load()
{
    QSqlQuery query(sessions());
    query.prepare(QStringLiteral("select value from property where name = :name;"));
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!query.exec())
        failed(query);
    if (!query.next())
        return std::nullopt;
    // Text that is not a JSON object comes back as an empty object, not as nullopt; apply then
    // finds no section and changes nothing.
    return QJsonDocument::fromJson(query.value(0).toByteArray()).object();
}

void HoldersCheckpoint::remove()
{
    QSqlQuery query(sessions());
    query.prepare(QStringLiteral("delete from property where name = :name;"));
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!query.exec())
        failed(query);
}

// Goes through cells, sockets, then nozzles and appends to one list without removing duplicates:
// id 7 stored for a cell and a nozzle is returned twice. A tag missing from the checkpoint is
// skipped, so its places keep their ids and add nothing to the result.
QList<int> HoldersCheckpoint::apply(const QJsonObject &checkpoint)
{
    QList<int> held;
    const QJsonObject cells = checkpoint.value(QStringLiteral("cells")).toObject();
    for (Io *io : ioList())
        if (cells.contains(io->ioTag()))
            applyIds(holdersOf(io->teachCells()), cells.value(io->ioTag()).toArray(), held);
    const QJsonObject sockets = checkpoint.value(QStringLiteral("sockets")).toObject();
    for (Device *device : std::as_const(deviceList))
        if (sockets.contains(device->ioTag()))
            applyIds(holdersOf(device->socketList()), sockets.value(device->ioTag()).toArray(), held);
    if (checkpoint.contains(QStringLiteral("nozzles")))
        applyIds(holdersOf(nozzleList), checkpoint.value(QStringLiteral("nozzles")).toArray(), held);
    return held;
}

QStringList HoldersCheckpoint::partsInSocketsAndOnNozzles()
{
    QStringList names;
    for (Device *device : std::as_const(deviceList))
        for (const Socket *socket : device->socketList())
            if (socket->isRegistered())
                names << QStringLiteral("%1 (%2)").arg(socket->cellLongName()).arg(socket->payloadId());
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isRegistered())
            names << QStringLiteral("%1 (%2)").arg(nozzle->nozzleName()).arg(nozzle->payloadId());
    return names;
}
