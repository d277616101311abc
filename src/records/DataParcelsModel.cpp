#include "DataParcelsModel.h"
#include "auto/MoveRecorder.h"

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
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/ScopeCount.h"
#include "records/Session.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

// The whole-number fields, each under its snapshot key, which is also its column.
struct IntField {
    const char *key;
    int (Parcel::*get)() const;
    void (Parcel::*set)(const int &);
};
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
    int (Parcel::*status)() const;
    void (Parcel::*setStatus)(int);
};
constexpr OffsetField offsetFields[] = {
    {"device_socket_offset", &Parcel::offsetSocket, &Parcel::setOffsetSocket, &Parcel::cvSocketStatus,
     &Parcel::setCvSocketStatus},
    {"output_cell_offset", &Parcel::offsetOutCell, &Parcel::setOffsetOutCell, &Parcel::cvOutCellStatus,
     &Parcel::setCvOutCellStatus},
};
constexpr int visionDone = 2;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

const QString owedKey = QStringLiteral("owed");

QJsonObject parcelToJson(const Parcel &parcel, const QJsonObject &owed)
{
    QJsonObject json{
        {QStringLiteral("parcel_id"), parcel.parcelId()},
        {QStringLiteral("duration"), parcel.duration()},
        {QStringLiteral("session_name"), parcel.sessionName()},
        {QStringLiteral("dirty"), parcel.isDirty()},
    };
    for (const IntField &field : intFields)
        json.insert(key(field.key), (parcel.*field.get)());
    for (const TimeField &field : timeFields)
        if (const QDateTime at = (parcel.*field.get)(); at.isValid())
            json.insert(key(field.key), at.toString(Qt::TextDate));
    for (const OffsetField &field : offsetFields)
        if ((parcel.*field.status)() == visionDone)
            json.insert(key(field.key), QString::fromUtf8(ackToJsonText((parcel.*field.get)())));
    if (!owed.isEmpty())
        json.insert(owedKey, owed);
    return json;
}

// A parcel without parent from its snapshot object; absent keys keep the defaults, a
// number that is not a whole 32-bit one keeps the default as well.
Parcel *parcelFromJson(const QJsonObject &json)
{
    auto *parcel = new Parcel;
    if (const QJsonValue id = json.value(QStringLiteral("parcel_id")); !id.isUndefined())
        parcel->setParcelId(id.toInt(parcel->parcelId()));
    for (const IntField &field : intFields)
        if (const QJsonValue value = json.value(key(field.key)); !value.isUndefined())
            (parcel->*field.set)(value.toInt((parcel->*field.get)()));
    for (const TimeField &field : timeFields)
        if (const QJsonValue value = json.value(key(field.key)); !value.isUndefined())
            (parcel->*field.set)(QDateTime::fromString(value.toString(), Qt::TextDate));
    if (const QJsonValue value = json.value(QStringLiteral("duration")); !value.isUndefined())
        parcel->setDuration(value.toDouble());
    for (const OffsetField &field : offsetFields) {
        const QJsonValue value = json.value(key(field.key));
        (parcel->*field.setStatus)(value.isUndefined() ? 0 : visionDone);
        if (!value.isUndefined())
            (parcel->*field.set)(ackFromJsonText(value.toString().toUtf8()));
    }
    if (const QJsonValue value = json.value(QStringLiteral("session_name")); !value.isUndefined())
        parcel->setSessionName(value.toString());
    // Last: every setter above marks the parcel dirty.
    if (const QJsonValue value = json.value(QStringLiteral("dirty")); !value.isUndefined())
        parcel->setIsDirty(value.toBool());
    return parcel;
}

// A parcel without parent from its row; NULL columns keep the defaults.
Parcel *parcelFromRow(const QSqlQuery &row)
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
    parcel->setIsDirty(false);
    return parcel;
}

QVariant epochSeconds(const QDateTime &at)
{
    return at.isValid() ? QVariant(at.toSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

// Every thread's connection to sessions.db goes by the one name.
QJsonObject dbAttachment(const QSqlDatabase &db)
{
    return {{QStringLiteral("driver"), db.driverName()},
            {QStringLiteral("connection"), Databases::sessions},
            {QStringLiteral("databaseName"), db.databaseName()}};
}

QJsonObject queryAttachment(const QSqlDatabase &db, const QString &statement, const QSqlError &error,
                            bool withDriver)
{
    QJsonObject attached = dbAttachment(db);
    if (!withDriver)
        attached.remove(QStringLiteral("driver"));
    attached.insert(QStringLiteral("query"), statement);
    attached.insert(QStringLiteral("errorType"), int(error.type()));
    attached.insert(QStringLiteral("errorText"), error.text());
    return attached;
}

// This thread's sessions.db connection; EX_SQLITE_PARCEL when it is shut.
QSqlDatabase openSessions()
{
    QSqlDatabase db = Databases::sessionsHere();
    if (!db.isOpen())
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not open.").arg(Databases::sessions),
                 dbAttachment(db));
    return db;
}

// The row a write check writes and takes back again.
const QString writeProbe = QStringLiteral("insert into parcel (session_name) values ('.');");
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

const QString storeStatement = QStringLiteral(
    "insert or replace into parcel (code, embed, mark, input, input_cell, dest_device, dest_socket, pick_at, "
    "in_nid, device, socket, start_at, stop_at, duration, place_at, out_nid, dest_out, dest_cell, pin3d, "
    "output, output_cell, device_socket_offset, output_cell_offset, session_name, parcel_id) values "
    "(:code,:embed,:mark,:input,:input_cell,:dest_device,:dest_socket,:pick_at,:in_nid,:device,:socket,"
    ":start_at,:stop_at,:duration,:place_at,:out_nid,:dest_out,:dest_cell,:pin3d,:output,:output_cell,"
    ":device_socket_offset,:output_cell_offset,:session_name,:parcel_id);");

} // namespace

DataParcelsModel::DataParcelsModel(QObject *parent) : QAbstractListModel(parent)
{
    connectHops(this);
}

DataParcelsModel::~DataParcelsModel()
{
    delete m_desk;
}

void DataParcelsModel::connectHops(QObject *context)
{
    connect(
        this, &DataParcelsModel::insert, context, [this](const QJsonObject &json) { onInsert(json); },
        Qt::BlockingQueuedConnection);
    connect(
        this, &DataParcelsModel::vacuum, context, [this] { onVacuum(); }, Qt::BlockingQueuedConnection);
    connect(
        this, &DataParcelsModel::syncing, context, [this](int id) { onSyncing(id); },
        Qt::BlockingQueuedConnection);
}

void DataParcelsModel::setRecordsThread(QThread *records)
{
    disconnect(this, &DataParcelsModel::insert, nullptr, nullptr);
    disconnect(this, &DataParcelsModel::vacuum, nullptr, nullptr);
    disconnect(this, &DataParcelsModel::syncing, nullptr, nullptr);
    delete std::exchange(m_desk, nullptr);
    if (records && records != thread()) {
        m_desk = new QObject;
        m_desk->setObjectName(QStringLiteral("parcel store desk"));
        m_desk->moveToThread(records);
    }
    connectHops(m_desk ? m_desk : this);
}

QThread *DataParcelsModel::recordsThread() const
{
    return m_desk ? m_desk->thread() : thread();
}

bool DataParcelsModel::isOnRecordsThread() const
{
    return QThread::currentThread() == recordsThread();
}

void DataParcelsModel::onRecordsThread(const std::function<void()> &work) const
{
    // A records thread that does not run (yet, or any more) would never take the call.
    if (isOnRecordsThread() || (m_desk && !m_desk->thread()->isRunning())) {
        work();
        return;
    }
    std::optional<Ex> failure;
    QMetaObject::invokeMethod(
        m_desk ? m_desk : const_cast<DataParcelsModel *>(this),
        [&work, &failure] { EX_CATCH_INTO(failure, work()); }, Qt::BlockingQueuedConnection);
    if (failure)
        failure->raise();
}

void DataParcelsModel::publish(std::function<void()> change)
{
    if (QThread::currentThread() == thread())
        change();
    else
        QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
}

void DataParcelsModel::publishMap(const QList<Parcel *> &released)
{
    const quint64 seq = ++m_mapSeq;
    publish([this, rows = m_parcels.values(), released, seq] {
        // A newer map reached the rows first (a reset on this thread while the records
        // thread's update was queued): this one would bring back what it dropped.
        if (seq > m_shownSeq) {
            m_shownSeq = seq;
            beginResetModel();
            m_rows = rows;
            endResetModel();
        }
        for (Parcel *parcel : released)
            parcel->deleteLater();
    });
}

Parcel *DataParcelsModel::adopted(Parcel *parcel) const
{
    if (parcel->thread() != thread())
        parcel->moveToThread(thread());
    return parcel;
}

int DataParcelsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DataParcelsModel::data(const QModelIndex &index, int role) const
{
    Q_UNUSED(role)
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    return QVariant::fromValue(static_cast<QObject *>(m_rows.at(index.row())));
}

void DataParcelsModel::setNextParcelId(int id)
{
    if (m_nextParcelId.exchange(id) != id)
        emit nextParcelIdChanged();
}

int DataParcelsModel::newParcel()
{
    ENTRY_TRACE();
    const int id = m_nextParcelId.load();
    // An id past the last one would wrap negative and name no record.
    if (id < 1 || id > lastParcelId)
        EX_THROW(Exx::EX_AUTO_LOGIC, tr("parcel id (%1) out of range").arg(id));
    qCDebug(lcX) << "new Parcel" << id;
    // The record's row is written before the id counts as handed out: a program killed
    // right after finds the id in the table and never hands it out again.
    std::optional<Ex> failed;
    const auto make = [this, &failed] {
        try {
            // Synced with the pick's record by the next move's under-way row, before any
            // move carries the part: a kill keeps the row at once.
            Databases::UnsyncedCommits unsynced;
            onNewParcelId();
        } catch (const Ex &ex) {
            failed = ex;
        }
    };
    onRecordsThread(make);
    if (failed)
        failed->raise();
    setNextParcelId(m_nextParcelId.load() + 1);
    return id;
}

void DataParcelsModel::onNewParcelId()
{
    const int id = m_nextParcelId.load();
    // Parented on the model's thread, where the parent lives.
    const bool here = QThread::currentThread() == thread();
    auto *parcel = here ? new Parcel(id, this) : adopted(new Parcel(id, nullptr));
    if (const Session *session = objectRegistry.session)
        parcel->setSessionName(session->name());
    try {
        _storeOne(parcel);
    } catch (...) {
        delete parcel;
        throw;
    }
    quint64 seq = 0;
    {
        QWriteLocker lock(&m_lock);
        qCDebug(lcX) << "new parcel id" << id;
        m_parcels.insert(id, parcel);
        // Still to be written whole by its sync, as every parcel the run has touched.
        parcel->setIsDirty(true);
        seq = ++m_mapSeq;
    }
    // A recovery served before this may have released the parcel (replaced by the record
    // it read back); the rows then come from its map, not from this one.
    publish([this, parcel = QPointer<Parcel>(parcel), seq] {
        if (!parcel)
            return;
        if (!parcel->parent())
            parcel->setParent(this);
        // A newer map already shown holds the parcel when it is still in the store.
        if (seq < m_shownSeq)
            return;
        m_shownSeq = seq;
        // The next id lies above every known one, so the new row normally comes last;
        // an id already filed is replaced in its row.
        const int id = parcel->parcelId();
        const auto place = std::lower_bound(m_rows.cbegin(), m_rows.cend(), id,
                                            [](const Parcel *row, int key) { return row->parcelId() < key; });
        const int row = int(place - m_rows.cbegin());
        if (place != m_rows.cend() && (*place)->parcelId() == id) {
            m_rows[row] = parcel;
            emit dataChanged(index(row), index(row));
            return;
        }
        beginInsertRows(QModelIndex(), row, row);
        m_rows.insert(row, parcel);
        endInsertRows();
    });
}

Parcel *DataParcelsModel::parcel(int id) const
{
    checkId(id);
    QReadLocker lock(&m_lock);
    return findLocked(id);
}

std::optional<int> DataParcelsModel::retCodeOf(int id) const
{
    checkId(id);
    // Read under the lock, so the record cannot go while its result is read.
    QReadLocker lock(&m_lock);
    if (const Parcel *found = findLocked(id))
        return found->retCode();
    return std::nullopt;
}

void DataParcelsModel::checkId(int id)
{
    if (id <= 0)
        EX_THROW(Exx::EX_AUTO_LOGIC, tr("parcel id (%1) <= 0").arg(id));
}

Parcel *DataParcelsModel::findLocked(int id) const
{
    Parcel *found = m_parcels.value(id, nullptr);
    if (found)
        qCDebug(lcX) << "fetch parcel:" << id;
    else
        qCCritical(lcX).noquote() << QStringLiteral("parcel id (%1) not found.").arg(id);
    return found;
}

bool DataParcelsModel::contains(int id) const
{
    QReadLocker lock(&m_lock);
    return m_parcels.contains(id);
}

QList<int> DataParcelsModel::keys() const
{
    QReadLocker lock(&m_lock);
    return m_parcels.keys();
}

QString DataParcelsModel::mapText() const
{
    QStringList entries;
    for (auto it = m_parcels.cbegin(); it != m_parcels.cend(); ++it)
        entries << QStringLiteral("%1: %2").arg(it.key()).arg(it.value() ? it.value()->parcelId() : 0);
    return QStringLiteral("{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}");
}

void DataParcelsModel::onSyncing(int id)
{
    onRecordsThread([this, id] { XRAY_CATCH(syncLocked(id)); });
}

void DataParcelsModel::syncLocked(int id)
{
    QJsonObject owed;
    {
        QReadLocker lock(&m_lock);
        owed = m_owed.value(id);
    }
    if (!owed.isEmpty()) {
        settleOne(id, owed);
        return;
    }
    QReadLocker lock(&m_lock);
    Parcel *parcel = m_parcels.value(id, nullptr);
    if (!parcel) {
        qCCritical(lcX) << "oops, no id" << id;
        qCCritical(lcX).noquote() << mapText();
        return;
    }
    if (!parcel->isDirty())
        return;
    // Cleared before the write, so that a change made meanwhile on another thread marks
    // the parcel dirty again instead of being forgotten; a failed write leaves it dirty.
    parcel->setIsDirty(false);
    auto stillDirty = qScopeGuard([parcel] { parcel->setIsDirty(true); });
    _storeOne(parcel);
    stillDirty.dismiss();
}

void DataParcelsModel::_storeOne(Parcel *parcel)
{
    QSqlDatabase db = openSessions();
    QSqlQuery query(db);
    if (!query.prepare(storeStatement))
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not prepared properly.")
                     .arg(Databases::sessions),
                 queryAttachment(db, storeStatement, query.lastError(), false));

    const auto bind = [&query](const char *name, const QVariant &value) {
        query.bindValue(QLatin1Char(':') + key(name), value);
    };
    for (const IntField &field : intFields)
        bind(field.key, qint32((parcel->*field.get)()));
    for (const TimeField &field : timeFields)
        bind(field.key, epochSeconds((parcel->*field.get)()));
    bind("duration", parcel->duration());
    for (const OffsetField &field : offsetFields)
        bind(field.key, (parcel->*field.status)() == visionDone
                            ? QVariant(ackToJsonText((parcel->*field.get)()))
                            : QVariant(QMetaType::fromType<QByteArray>()));
    const QString sessionName = parcel->sessionName();
    bind("session_name", sessionName.isNull() ? QStringLiteral(".") : sessionName);
    bind("parcel_id", qint32(parcel->parcelId()));

    if (query.exec())
        return;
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

QSet<int> DataParcelsModel::heldParcelIds()
{
    QSet<int> held;
    const auto take = [&held](const Holder *holder) {
        if (holder && holder->payloadId() > 0)
            held.insert(holder->payloadId());
    };
    for (Io *io : ioList())
        for (const Cell *cell : io->ioCells())
            take(cell);
    for (Device *unit : std::as_const(deviceList))
        for (const Socket *socket : unit->ioCells())
            take(socket);
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        take(nozzle);
    return held;
}

void DataParcelsModel::onVacuum()
{
    onRecordsThread([this] { XRAY_CATCH(vacuumNow()); });
}

void DataParcelsModel::vacuumNow()
{
    qCInfo(lcX) << "vacuum on";
    settleOwed();
    const QSet<int> held = heldParcelIds();
    QList<Parcel *> released;
    // A failed write ends the vacuum: the views learn the map as it stands then.
    auto publishRows = qScopeGuard([this, &released] {
        QReadLocker lock(&m_lock);
        publishMap(released);
    });
    {
        // Written under the read lock, so that look-ups (the interface's among them) go
        // on while the database takes its time.
        QReadLocker lock(&m_lock);
        for (Parcel *parcel : std::as_const(m_parcels))
            if (parcel->isDirty() && !m_owed.contains(parcel->parcelId()))
                _storeOne(parcel);
    }
    QWriteLocker lock(&m_lock);
    for (auto it = m_parcels.begin(); it != m_parcels.end();) {
        if (held.contains(it.value()->parcelId())) {
            ++it;
            continue;
        }
        released << it.value();
        qCInfo(lcX) << "vacuum" << it.key();
        it = m_parcels.erase(it);
    }
    lock.unlock();
    qCInfo(lcX) << "vacuum off";
}

void DataParcelsModel::releaseCarriedNoMore()
{
    const QSet<int> held = heldParcelIds();
    QList<Parcel *> released;
    QWriteLocker lock(&m_lock);
    for (auto it = m_parcels.begin(); it != m_parcels.end();) {
        const int id = it.key();
        if (held.contains(id) || it.value()->isDirty() || m_owed.contains(id) || m_leftBehind.contains(id)) {
            ++it;
            continue;
        }
        released << it.value();
        it = m_parcels.erase(it);
    }
    if (!released.isEmpty())
        publishMap(released);
}

void DataParcelsModel::write(int id)
{
    if (!isOnRecordsThread())
        EX_THROW(Exx::EX_AUTO_LOGIC, QStringLiteral("parcel %1 written off the store's thread").arg(id));
    syncLocked(id);
}

void DataParcelsModel::owe(int id, const QJsonObject &count)
{
    QWriteLocker lock(&m_lock);
    if (Parcel *parcel = m_parcels.value(id, nullptr))
        parcel->setIsDirty(true);
    m_owed.insert(id, count);
    qCWarning(lcX) << "parcel" << id << "owes its count" << count;
}

QList<int> DataParcelsModel::owing() const
{
    QReadLocker lock(&m_lock);
    return m_owed.keys();
}

void DataParcelsModel::takeOwed(const QJsonArray &records)
{
    for (const QJsonValue element : records) {
        const QJsonObject record = element.toObject();
        const int id = record.value(QStringLiteral("parcel_id")).toInt();
        const QJsonObject owed = record.value(owedKey).toObject();
        if (id > 0 && !owed.isEmpty())
            m_owed.insert(id, owed);
    }
}

void DataParcelsModel::keepOwedOf(const QSet<int> &inCells)
{
    QWriteLocker lock(&m_lock);
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if (inCells.contains(it.key())) {
            ++it;
            continue;
        }
        qCWarning(lcX) << "parcel" << it.key()
                       << "is not in its place by the checkpoint: its count is not owed";
        it = m_owed.erase(it);
    }
}

void DataParcelsModel::settleOwed()
{
    const QList<int> ids = owing();
    for (const int id : ids) {
        QJsonObject owed;
        {
            QReadLocker lock(&m_lock);
            owed = m_owed.value(id);
        }
        if (!owed.isEmpty())
            settleOne(id, owed);
    }
}

void DataParcelsModel::settleOne(int id, const QJsonObject &count)
{
    // The scopes' row locks before the database's: the order of every record.
    ScopeCount scopes(count);
    Parcel *parcel = nullptr;
    {
        QReadLocker lock(&m_lock);
        parcel = m_parcels.value(id, nullptr);
    }
    if (!parcel) {
        QWriteLocker lock(&m_lock);
        m_owed.remove(id);
        qCCritical(lcX) << "parcel" << id << "owed its count but has no record any more";
        return;
    }
    QSqlDatabase db = openSessions();
    bool counted = false;
    try {
        ScopeCount::Transaction record(db, id);
        // A row already written as placed was counted with it (a settle that a kill cut
        // short of forgetting what was owed).
        QSqlQuery placed(db);
        placed.prepare(QStringLiteral("select place_at from parcel where parcel_id = :id;"));
        placed.bindValue(QStringLiteral(":id"), id);
        if (!placed.exec())
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not executed properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, placed.lastQuery(), placed.lastError(), true));
        counted = placed.next() && !placed.isNull(0);
        {
            QReadLocker lock(&m_lock);
            _storeOne(parcel);
        }
        if (!counted)
            scopes.writeRows();
        // The checkpoint written with the count owes nothing for the part any more.
        {
            QWriteLocker lock(&m_lock);
            m_owed.remove(id);
        }
        // Without it a kill before the next checkpoint would bring the counts back from
        // the older snapshot, one part short of the rows, and the next store of a scope
        // would write the shorter count over its row; and the part's place, refused with
        // its record, would still be under way: put back on its nozzle, it would be
        // placed and counted again.
        HolderCheckpoint::writeSettled(id);
        record.commit();
    } catch (const Ex &ex) {
        {
            QWriteLocker lock(&m_lock);
            m_owed.insert(id, count);
        }
        ScopeCount::throwPlacedNotRecorded(ex, id);
    }
    {
        QWriteLocker lock(&m_lock);
        parcel->setIsDirty(false);
    }
    if (!counted)
        scopes.raise();
    qCInfo(lcX) << "parcel" << id << (counted ? "was counted with its row before" : "counted with its row");
}

QJsonArray DataParcelsModel::recordsOf(const QSet<int> &always, const QSet<int> &ifDirty) const
{
    QJsonArray records;
    QReadLocker lock(&m_lock);
    for (const Parcel *parcel : std::as_const(m_parcels)) {
        const int id = parcel->parcelId();
        if (always.contains(id) || (ifDirty.contains(id) && parcel->isDirty()))
            records.append(parcelToJson(*parcel, m_owed.value(id)));
    }
    return records;
}

void DataParcelsModel::recover(const QJsonArray &records, const QSet<int> &held)
{
    QWriteLocker lock(&m_lock);
    QList<Parcel *> released;
    auto publishRows = qScopeGuard([this, &released] { publishMap(released); });
    const auto take = [this, &released](Parcel *parcel) {
        if (Parcel *old = m_parcels.value(parcel->parcelId(), nullptr))
            released << old;
        m_parcels.insert(parcel->parcelId(), adopted(parcel));
    };
    takeOwed(records);
    QSet<int> taken;
    for (const QJsonValue element : records) {
        Parcel *parcel = parcelFromJson(element.toObject());
        if (parcel->parcelId() > 0) {
            taken.insert(parcel->parcelId());
            take(parcel);
        } else {
            delete parcel;
        }
    }
    // The snapshot may be older than the checkpoint (one stored while the run went on):
    // a part the checkpoint does not carry was written with its last change, so its row
    // is newer than the snapshot's copy, which must not be written back over it.
    QSet<int> fromRows = held;
    for (auto it = m_parcels.cbegin(); it != m_parcels.cend(); ++it)
        fromRows.insert(it.key());
    fromRows -= taken;
    QSqlDatabase db = openSessions();
    const QString statement = QStringLiteral("select * from parcel where parcel_id = :id;");
    for (const int id : std::as_const(fromRows)) {
        if (id < 1)
            continue;
        QSqlQuery query(db);
        if (!query.prepare(statement))
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not prepared properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, statement, query.lastError(), true));
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec())
            EX_THROW(Exx::EX_SQLITE_PARCEL,
                     QCoreApplication::translate("Records", "DB (%1) is not executed properly.")
                         .arg(Databases::sessions),
                     queryAttachment(db, statement, query.lastError(), true));
        if (query.next())
            take(parcelFromRow(query));
        else if (!m_parcels.contains(id))
            qCCritical(lcX) << "parcel" << id << "has no row to recover it from";
    }
}

void DataParcelsModel::storeRecovered(const QList<int> &ids)
{
    onRecordsThread([this, &ids] {
        for (const int id : ids) {
            {
                QReadLocker lock(&m_lock);
                if (m_owed.contains(id) || !m_parcels.contains(id))
                    continue;
            }
            syncLocked(id);
        }
    });
}

QList<int> DataParcelsModel::leftBehind() const
{
    QReadLocker lock(&m_lock);
    return m_leftBehind;
}

void DataParcelsModel::setLeftBehind(const QList<int> &ids)
{
    QWriteLocker lock(&m_lock);
    m_leftBehind = ids;
}

namespace {

Cell *cellTagged(const QString &tag)
{
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            if (cell->cellLongTag() == tag)
                return cell;
    return nullptr;
}

} // namespace

QStringList DataParcelsModel::heldPockets() const
{
    QStringList held;
    {
        QReadLocker lock(&m_lock);
        held = m_heldPockets;
    }
    // A pocket its medium's reset has given back is no longer held.
    held.removeIf([](const QString &tag) {
        const Cell *cell = cellTagged(tag);
        return !cell || cell->payloadId() != Holder::Unavailable;
    });
    return held;
}

void DataParcelsModel::setHeldPockets(const QStringList &tags)
{
    {
        QWriteLocker lock(&m_lock);
        if (m_heldPockets == tags)
            return;
        m_heldPockets = tags;
    }
    emit heldPocketsChanged();
}

QString DataParcelsModel::releasePocket(const QString &tag, bool holdsPart)
{
    // The refusal is the operator's: the pocket by the screen's name, the log keeps the tag.
    if (const std::optional<int> busy = machineBusyId()) {
        qCWarning(lcX).noquote() << QStringLiteral("pocket %1 not released:").arg(tag)
                                 << machineBusyText(*busy);
        return tr("%1 is not released while the machine is busy.").arg(HolderCheckpoint::screenName(tag));
    }
    QStringList held = heldPockets();
    Cell *cell = held.contains(tag) ? cellTagged(tag) : nullptr;
    if (!cell) {
        qCWarning(lcX).noquote() << QStringLiteral("pocket %1 not released: not held").arg(tag);
        return tr("%1 is not a pocket held by a move that was cut short: nothing is released.")
            .arg(HolderCheckpoint::screenName(tag));
    }
    Nozzle *carrier = holdsPart ? MoveRecorder::carrierFor(cell) : nullptr;
    if (holdsPart && !carrier) {
        qCWarning(lcX).noquote() << QStringLiteral("pocket %1 not released: no part waits for it").arg(tag);
        return tr("No part's place into %1 was cut short: none is counted there, nothing is released.")
            .arg(HolderCheckpoint::screenName(tag));
    }
    // What a kill would find is first made to match what the operator was shown.
    HolderCheckpoint::markUnresolved();
    held = heldPockets();
    held.removeAll(tag);
    if (carrier) {
        setHeldPockets(held);
        const int part = carrier->payloadId();
        // The place recorded as made, with its count and the holders in one write; a
        // refused record leaves the part counted there at its row's next write, as after
        // any place whose record was refused, and goes to the error list.
        XRAY_CATCH(MoveRecorder::foundIn(cell, carrier));
        qCInfo(lcX).noquote() << QStringLiteral("pocket %1 checked: part %2 lies there, counted").arg(tag).arg(part);
        return {};
    }
    cell->setPayloadId(Holder::Free);
    if (Io *io = cell->io())
        io->afterCellChange(cell->cellIdx());
    setHeldPockets(held);
    qCInfo(lcX).noquote() << QStringLiteral("pocket %1 checked and released").arg(tag);
    // The release is kept as every move is: a kill right after it finds it.
    // A failed write leaves the release made and goes to the error list: a kill before
    // the next record brings the pocket back held, which is safe.
    XRAY_CATCH(onRecordsThread([] { HolderCheckpoint::writeNow(); }));
    return {};
}

int DataParcelsModel::ioOpen()
{
    {
        QWriteLocker lock(&m_lock);
        initNextParcelId();
    }
    // A file that cannot be written is found now, not at the first part of a run. A
    // lock of another connection may be gone a moment later: each start asks again.
    const RunRecords::Writability now = writability();
    if (now.state == RunRecords::Writability::Locked)
        qCWarning(lcX).noquote() << QStringLiteral("%1 is locked by another connection (%2); each run start "
                                                   "asks again")
                                        .arg(now.file, now.cause.trimmed());
    if (now.state == RunRecords::Writability::Unwritable)
        EX_THROW(
            Exx::EX_SQLITE_PARCEL,
            QCoreApplication::translate("Records", "DB (%1) cannot be written.").arg(Databases::sessions),
            {{QStringLiteral("connection"), Databases::sessions},
             {QStringLiteral("databaseName"), now.file},
             {QStringLiteral("query"), writeProbe},
             {QStringLiteral("errorText"), now.cause}});
    return 0;
}

RunRecords::Writability DataParcelsModel::writability() const
{
    using Writability = RunRecords::Writability;
    // Nothing of it stays: its commit need not reach the disk by itself.
    const Databases::UnsyncedCommits unsynced;
    const QSqlDatabase db = Databases::sessionsHere(probeWaitMs);
    if (!db.isOpen())
        return {Writability::Unwritable, db.databaseName(),
                QCoreApplication::translate("Records", "DB (%1) is not open.").arg(Databases::sessions)};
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
    return {lockedBy(error) ? Writability::Locked : Writability::Unwritable, db.databaseName(),
            error.text().trimmed()};
}

void DataParcelsModel::initNextParcelId()
{
    ENTRY_TRACE();
    QSqlDatabase db = openSessions();
    const QString statement = QStringLiteral("select max(rowid) from parcel;");
    QSqlQuery query(db);
    if (!query.exec(statement))
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) is not executed properly.")
                     .arg(Databases::sessions),
                 queryAttachment(db, statement, query.lastError(), true));
    const qint64 largest = query.next() ? query.value(0).toLongLong() : 0;
    qCDebug(lcX) << "next parcel id" << largest;
    if (largest < 0 || largest >= lastParcelId)
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) holds parcel id %2, no id is left above it.")
                     .arg(Databases::sessions)
                     .arg(largest));
    setNextParcelId(int(largest) + 1);
}

int DataParcelsModel::ioSnapshotStore(QJsonObject &section)
{
    return ioStore(section);
}

int DataParcelsModel::ioStore(QJsonObject &section)
{
    QJsonArray parcels;
    {
        QReadLocker lock(&m_lock);
        for (const Parcel *parcel : std::as_const(m_parcels))
            parcels.append(parcelToJson(*parcel, m_owed.value(parcel->parcelId())));
    }
    section.insert(QStringLiteral("parcels"), parcels);
    section.insert(QStringLiteral("nextId"), nextParcelId());
    QJsonArray left;
    for (const int id : leftBehind())
        left.append(id);
    section.insert(QStringLiteral("leftBehind"), left);
    section.insert(QStringLiteral("heldPockets"), QJsonArray::fromStringList(heldPockets()));
    return 0;
}

int DataParcelsModel::ioSnapshotLoad(const QJsonObject &section)
{
    if (section.contains(QStringLiteral("leftBehind"))) {
        QList<int> ids;
        for (const QJsonValue id : section.value(QStringLiteral("leftBehind")).toArray())
            if (const int n = id.toInt(0); n > 0)
                ids << n;
        setLeftBehind(ids);
    }
    if (section.contains(QStringLiteral("heldPockets"))) {
        QStringList tags;
        for (const QJsonValue tag : section.value(QStringLiteral("heldPockets")).toArray())
            if (tag.isString())
                tags << tag.toString();
        // A pocket is held once, however often a list names it.
        tags.removeDuplicates();
        setHeldPockets(tags);
    }
    return ioLoad(section);
}

int DataParcelsModel::ioLoad(const QJsonObject &section)
{
    onInsert(section);

    if (section.contains(QStringLiteral("nextId"))) {
        const QJsonValue value = section.value(QStringLiteral("nextId"));
        int n = value.toInt(0);
        // Ids are 1 .. lastParcelId; one beyond would be handed out negative.
        if (n < 1 || n > lastParcelId || value.toDouble() != double(n)) {
            qCCritical(lcX) << "next Id refused:" << value.toVariant() << "outside 1 .." << lastParcelId;
            n = nextParcelId();
        }
        if (n != nextParcelId()) {
            qCCritical(lcX) << "next Id," << n << "!=" << nextParcelId();
            if (nextParcelId() < n) {
                qCCritical(lcX) << "using next Id" << n;
                setNextParcelId(n);
            }
        }
        const QList<int> ids = keys();
        if (!ids.isEmpty())
            qCInfo(lcX) << "restored parcel"
                        << "next:" << n << "min:" << ids.first() << "max:" << ids.last()
                        << "real next:" << nextParcelId();
    }
    // A section whose next id lags behind its own parcels would hand their ids out
    // again, and a new parcel would take the place of one a holder still carries.
    if (const QList<int> ids = keys(); !ids.isEmpty() && ids.last() >= nextParcelId()) {
        qCCritical(lcX) << "restored parcel" << ids.last() << "at or above next id" << nextParcelId();
        // Saturated: the next newParcel refuses an id past the last one.
        setNextParcelId(ids.last() < lastParcelId ? ids.last() + 1 : lastParcelId + 1);
    }
    return 0;
}

void DataParcelsModel::onInsert(QJsonObject jsonObject)
{
    if (!jsonObject.contains(QStringLiteral("parcels")))
        return;
    QWriteLocker lock(&m_lock);
    m_parcels.clear();
    m_owed.clear();
    takeOwed(jsonObject.value(QStringLiteral("parcels")).toArray());
    for (const QJsonValue element : jsonObject.value(QStringLiteral("parcels")).toArray()) {
        Parcel *parcel = adopted(parcelFromJson(element.toObject()));
        const int id = parcel->parcelId();
        if (m_parcels.contains(id))
            qCCritical(lcX).noquote() << "oops" << id << "in" << mapText();
        m_parcels.insert(id, parcel);
    }
    publishMap({});
}

int DataParcelsModel::ioClose()
{
    ENTRY_TRACE();
    QWriteLocker lock(&m_lock);
    // A result that came in after the run's last vacuum (a unit finishing after the
    // stop) would otherwise live only in the snapshot. Each parcel on its own: one
    // failed write does not cost the others theirs.
    // A part that still owes its count stays for the snapshot, which was stored before:
    // a row written now would hold a part the snapshot's counts do not.
    for (Parcel *parcel : std::as_const(m_parcels))
        if (parcel->isDirty() && !m_owed.contains(parcel->parcelId()))
            XRAY_CATCH(_storeOne(parcel); parcel->setIsDirty(false));
    const QList<Parcel *> released = m_parcels.values();
    m_parcels.clear();
    publishMap(released);
    return 0;
}

void DataParcelsModel::settleWhatCan()
{
    for (const int id : owing()) {
        QJsonObject owed;
        {
            QReadLocker lock(&m_lock);
            owed = m_owed.value(id);
        }
        try {
            if (!owed.isEmpty())
                settleOne(id, owed);
        } catch (const Ex &ex) {
            qCWarning(lcX).noquote()
                << QStringLiteral("parcel %1 still owes its count: %2").arg(id).arg(ScopeCount::causeOf(ex));
        }
    }
}

int DataParcelsModel::ioReset()
{
    bool heldBefore = false;
    {
        QWriteLocker lock(&m_lock);
        m_leftBehind.clear();
        if (!m_owed.isEmpty()) {
            QStringList ids;
            for (const int id : m_owed.keys())
                ids << QString::number(id);
            qCCritical(lcX).noquote()
                << QStringLiteral("reset: parts %1 were placed but stay uncounted: their records could "
                                  "not be written")
                       .arg(ids.join(QStringLiteral(", ")));
        }
        m_owed.clear();
        heldBefore = !std::exchange(m_heldPockets, {}).isEmpty();
        m_parcels.clear();
        publishMap({});
    }
    if (heldBefore)
        emit heldPocketsChanged();
    return 0;
}
