/*
 * Turns a Parcel into a JSON object or a row of the parcel table and back. The three field tables
 * drive toJson, fromJson, fromRow and _storeOne alike, so a field listed there takes part in all
 * four, while the id, duration, session name and flags are handled by hand in each. The statement
 * text is the one place that spells the columns out again. Both readers hand back a new Parcel
 * that the caller owns.
 */
#include "DataParcelsInternal.h"
#include "DataParcelsModel.h"

#include "core/Ex.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "records/Databases.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The whole-number fields, each under its snapshot key, which is also its column.
struct IntField {
    // With a colon put before it by _storeOne, the key is also the placeholder, so a new entry
    // needs its column and its placeholder in storeStatement as well.
    const char *key;
    int (Parcel::*get)() const;
    void (Parcel::*set)(const int &);
};
// This pairing is what ties a key to its accessors, and the two often differ in name: "input" is
// idIn and "code" is retCode.
constexpr IntField intFields[] = {
    {"code", &Parcel::retCode, &Parcel::setRetCode},
    {"embed", &Parcel::embed, &Parcel::setEmbed},
    {"mark", &Parcel::mark, &Parcel::setMark},
    {"input", &Parcel::idIn, &Parcel::setIdIn},
    {"input_cell", &Parcel::idInCell, &Parcel::setIdInCell},
    {"dest_device", &Parcel::idDestDevice, &Parcel::setIdDestDevice},
    {"dest_socket", &Parcel::idDestSocket, &Parcel::setIdDestSocket},
    {"in_nid", &Parcel::inNozzleId, &Parcel::setInNozzleId},
    {"device", &Parcel::idDevice, &Parcel::setIdDevice},
    {"socket", &Parcel::idSocket, &Parcel::setIdSocket},
    {"out_nid", &Parcel::outNozzleId, &Parcel::setOutNozzleId},
    {"dest_out", &Parcel::idDestOut, &Parcel::setIdDestOut},
    {"dest_cell", &Parcel::idDestCell, &Parcel::setIdDestCell},
    {"output", &Parcel::idOut, &Parcel::setIdOut},
    {"output_cell", &Parcel::idOutCell, &Parcel::setIdOutCell},
    {"pin3d", &Parcel::pin3d, &Parcel::setPin3d},
};

// The times: epoch seconds in the table, text to the second in snapshots.
struct TimeField {
    const char *key;
    QDateTime (Parcel::*get)() const;
    void (Parcel::*set)(const QDateTime &);
};
constexpr TimeField timeFields[] = {
    {"pick_at", &Parcel::pickAt, &Parcel::setPickAt},
    {"start_at", &Parcel::startAt, &Parcel::setStartAt},
    {"stop_at", &Parcel::stopAt, &Parcel::setStopAt},
    {"place_at", &Parcel::placeAt, &Parcel::setPlaceAt},
};

// The vision offsets, kept only once their measurement is done (status 2).
struct OffsetField {
    const char *key;
    Ack (Parcel::*get)() const;
    void (Parcel::*set)(const Ack &);
    // Writers ask the status whether there is an offset to keep; readers set it from whether one
    // was kept.
    int (Parcel::*status)() const;
    void (Parcel::*setStatus)(int);
};
constexpr OffsetField offsetFields[] = {
    {"device_socket_offset", &Parcel::offsetSocket, &Parcel::setOffsetSocket, &Parcel::cvSocketStatus,
     &Parcel::setCvSocketStatus},
    {"output_cell_offset", &Parcel::offsetOutCell, &Parcel::setOffsetOutCell, &Parcel::cvOutCellStatus,
     &Parcel::setCvOutCellStatus},
};
// The status itself is not stored, only the offset's presence, so a parcel saved at any other
// status comes back with 0.
constexpr int visionDone = 2;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// An invalid time becomes a typed null, which binds as SQL NULL and which fromRow then skips.
// Fractions of a second are lost: a time at 5.7 s is stored as 5.
QVariant epochSeconds(const QDateTime &at)
{
    return at.isValid() ? QVariant(at.toSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

// Values pair with columns by position, so both lists must keep the same order. A replaced row is
// written anew, not merged: a column left out here would fall back to its default.
const QString storeStatement = QStringLiteral(
    "insert or replace into parcel (code, embed, mark, input, input_cell, dest_device, dest_socket, pick_at, "
    "in_nid, device, socket, start_at, stop_at, duration, place_at, out_nid, dest_out, dest_cell, pin3d, "
    "output, output_cell, device_socket_offset, output_cell_offset, session_name, parcel_id) values "
    "(:code,:embed,:mark,:input,:input_cell,:dest_device,:dest_socket,:pick_at,:in_nid,:device,:socket,"
    ":start_at,:stop_at,:duration,:place_at,:out_nid,:dest_out,:dest_cell,:pin3d,:output,:output_cell,"
    ":device_socket_offset,:output_cell_offset,:session_name,:parcel_id);");

} // namespace

using namespace ParcelForms;

// toJson writes this key, but fromJson does not read it: what is owed is kept outside the Parcel,
// in the model's m_owed.
const QString ParcelForms::owedKey = QStringLiteral("owed");
const QString ParcelForms::destFailsKey = QStringLiteral("dest_fails");

// Whole numbers are always written, even at their defaults. A time that is invalid, an offset not
// yet measured, an empty owed object and a false destFails leave their key out, and fromJson takes
// the absence as that state.
QJsonObject ParcelForms::toJson(const Parcel &parcel, const QJsonObject &owed)
{
    QJsonObject json{
        {QStringLiteral("parcel_id"), parcel.parcelId()},
        {QStringLiteral("duration"), parcel.duration()},
        {QStringLiteral("session_name"), parcel.sessionName()},
        {QStringLiteral("dirty"), parcel.isDirty()},
    };
    for (const IntField &field : intFields)
        json.insert(key(field.key), (parcel.*field.get)());
    // Qt::TextDate carries no milliseconds, and fromJson must parse with the same format.
    for (const TimeField &field : timeFields)
        if (const QDateTime at = (parcel.*field.get)(); at.isValid())
            json.insert(key(field.key), at.toString(Qt::TextDate));
    // The offset goes in as a string holding JSON text, not as a nested object, so reading it back
    // takes a second parse.
    for (const OffsetField &field : offsetFields)
        if ((parcel.*field.status)() == visionDone)
            json.insert(key(field.key), QString::fromUtf8(ackToJsonText((parcel.*field.get)())));
    if (!owed.isEmpty())
        json.insert(owedKey, owed);
    // Only in the snapshot's and the checkpoint's forms, as long as the part waits for the
    // pocket: the table has no column for it.
    if (parcel.destFails())
        json.insert(destFailsKey, true);
    return json;
}

// An absent key leaves the value the new Parcel started with, except for the vision statuses and
// destFails, which are set either way.
Parcel *ParcelForms::fromJson(const QJsonObject &json)
{
    auto *parcel = new Parcel;
    if (const QJsonValue id = json.value(QStringLiteral("parcel_id")); !id.isUndefined())
        parcel->setParcelId(id.toInt(parcel->parcelId()));
    // The current value is the fallback, so a value of the wrong kind, such as the text "3" or the
    // number 2.5, changes nothing.
    for (const IntField &field : intFields)
        if (const QJsonValue value = json.value(key(field.key)); !value.isUndefined())
            (parcel->*field.set)(value.toInt((parcel->*field.get)()));
    for (const TimeField &field : timeFields)
        if (const QJsonValue value = json.value(key(field.key)); !value.isUndefined())
            (parcel->*field.set)(QDateTime::fromString(value.toString(), Qt::TextDate));
    if (const QJsonValue value = json.value(QStringLiteral("duration")); !value.isUndefined())
        parcel->setDuration(value.toDouble());
    // The status is set even without a key, to 0, so that it agrees with the missing offset.
    for (const OffsetField &field : offsetFields) {
        const QJsonValue value = json.value(key(field.key));
        (parcel->*field.setStatus)(value.isUndefined() ? 0 : visionDone);
        if (!value.isUndefined())
            (parcel->*field.set)(ackFromJsonText(value.toString().toUtf8()));
    }
    if (const QJsonValue value = json.value(QStringLiteral("session_name")); !value.isUndefined())
        parcel->setSessionName(value.toString());
    parcel->setDestFails(json.value(destFailsKey).toBool());
    // Last: every setter above marks the parcel dirty.
    if (const QJsonValue value = json.value(QStringLiteral("dirty")); !value.isUndefined())
        parcel->setIsDirty(value.toBool());
    return parcel;
}

// The query must already stand on a record. Columns are found by name, so their order in the
// select does not matter. A NULL whole number or time keeps the Parcel's default, while a NULL id
// or duration is read as 0.
Parcel *ParcelForms::fromRow(const QSqlQuery &row)
{
    auto *parcel = new Parcel;
    parcel->setParcelId(row.value(QStringLiteral("parcel_id")).toInt());
    for (const IntField &field : intFields)
        if (!row.isNull(key(field.key)))
            (parcel->*field.set)(row.value(key(field.key)).toInt());
    for (const TimeField &field : timeFields)
        if (!row.isNull(key(field.key)))
            (parcel->*field.set)(QDateTime::fromSecsSinceEpoch(row.value(key(field.key)).toLongLong()));
    parcel->setDuration(row.value(QStringLiteral("duration")).toDouble());
    for (const OffsetField &field : offsetFields) {
        const bool known = !row.isNull(key(field.key));
        (parcel->*field.setStatus)(known ? visionDone : 0);
        if (known)
            (parcel->*field.set)(ackFromJsonText(row.value(key(field.key)).toByteArray()));
    }
    parcel->setSessionName(row.value(QStringLiteral("session_name")).toString());
    // Comes after the setters, which mark the parcel dirty: what was just read matches its row and
    // needs no store.
    parcel->setIsDirty(false);
    return parcel;
}

// Every thread's connection to sessions.db goes by the one name.
QJsonObject ParcelForms::dbAttachment(const QSqlDatabase &db)
{
    return {{QStringLiteral("driver"), db.driverName()},
            {QStringLiteral("connection"), Databases::sessions},
            {QStringLiteral("databaseName"), db.databaseName()}};
}

// Extends dbAttachment with the statement and the error. _storeOne leaves the driver out when
// preparing fails and keeps it when executing fails.
QJsonObject ParcelForms::queryAttachment(const QSqlDatabase &db, const QString &statement,
                                         const QSqlError &error, bool withDriver)
{
    QJsonObject attached = dbAttachment(db);
    if (!withDriver)
        attached.remove(QStringLiteral("driver"));
    attached.insert(QStringLiteral("query"), statement);
    attached.insert(QStringLiteral("errorType"), int(error.type()));
    attached.insert(QStringLiteral("errorText"), error.text());
    return attached;
}

// The connection belongs to the calling thread, since sessionsHere picks one per thread, so the
// result must not be passed to another thread. A closed connection raises an exception here, and
// callers need not check again.
QSqlDatabase ParcelForms::openSessions()
{
    QSqlDatabase db = Databases::sessionsHere();
    if (!db.isOpen())
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not open.").arg(Databases::sessions),
                 dbAttachment(db));
    return db;
}

// Searches the cells of each Io in list order and returns the first match, or null when no cell
// bears the tag.
Cell *ParcelForms::cellTagged(const QString &tag)
{
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            if (cell->cellLongTag() == tag)
                return cell;
    return nullptr;
}

// Writes the parcel as one row and returns normally only if that worked; a closed database, a
// failed prepare and a failed execution each raise an exception. It neither takes m_lock nor
// clears the dirty flag.
void DataParcelsModel::_storeOne(Parcel *parcel)
{
    QSqlDatabase db = openSessions();
    QSqlQuery query(db);
    if (!query.prepare(storeStatement))
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not prepared properly.")
                     .arg(Databases::sessions),
                 queryAttachment(db, storeStatement, query.lastError(), false));

    // Adds the colon, so callers pass the same bare key that the field tables hold.
    const auto bind = [&query](const char *name, const QVariant &value) {
        query.bindValue(QLatin1Char(':') + key(name), value);
    };
    for (const IntField &field : intFields)
        bind(field.key, qint32((parcel->*field.get)()));
    for (const TimeField &field : timeFields)
        bind(field.key, epochSeconds((parcel->*field.get)()));
    bind("duration", parcel->duration());
    // An offset whose measurement is not done is bound as NULL even if the parcel holds a value,
    // because fromRow takes any non-NULL offset as done.
    for (const OffsetField &field : offsetFields)
        bind(field.key, (parcel->*field.status)() == visionDone
                            ? QVariant(ackToJsonText((parcel->*field.get)()))
                            : QVariant(QMetaType::fromType<QByteArray>()));
    const QString sessionName = parcel->sessionName();
    // A null name would bind as NULL, so "." stands in for it and is what fromRow later returns.
    // An empty name that is not null is stored as it is.
    bind("session_name", sessionName.isNull() ? QStringLiteral(".") : sessionName);
    bind("parcel_id", qint32(parcel->parcelId()));

    if (query.exec())
        return;
    // The attachment below carries the statement with its placeholders only, so the values are
    // logged here before the exception leaves.
    qCCritical(lcX) << "[retCode]:" << parcel->retCode() << "[embed]:" << parcel->embed()
                    << "[mark]:" << parcel->mark() << "[idIn]:" << parcel->idIn()
                    << "[idInCell]:" << parcel->idInCell() << "[idDestDevice]:" << parcel->idDestDevice()
                    << "[idDestSocket]:" << parcel->idDestSocket() << "[pickAt]:" << parcel->pickAt()
                    << "[inNozzleId]:" << parcel->inNozzleId() << "[idDevice]:" << parcel->idDevice()
                    << "[idSocket]:" << parcel->idSocket() << "[startAt]:" << parcel->startAt()
                    << "[stopAt]:" << parcel->stopAt() << "[placeAt]:" << parcel->placeAt()
                    << "[outNozzleId]:" << parcel->outNozzleId() << "[idDestOut]:" << parcel->idDestOut()
                    << "[idDestCell]:" << parcel->idDestCell() << "[idOut]:" << parcel->idOut()
                    << "[idOutCell]:" << parcel->idOutCell() << "[pin3d]:" << parcel->pin3d()
                    << "[offsetSocket]:" << parcel->offsetSocket()
                    << "[offsetOutCell]:" << parcel->offsetOutCell() << "[getSessionName]:" << sessionName
                    << "[parcelId]:" << parcel->parcelId();
    // The database's own words travel in the attachment ("errorText").
    EX_THROW(
        Exx::EX_SQLITE_PARCEL,
        QCoreApplication::translate("Records", "DB (%1) is not executed properly.").arg(Databases::sessions),
        queryAttachment(db, storeStatement, query.lastError(), true));
}
