#include "DataParcelsModel.h"
#include "DataParcelsInternal.h"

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

using namespace ParcelForms;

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

Parcel *DataParcelsModel::adopted(Parcel *parcel) const
{
    if (parcel->thread() != thread())
        parcel->moveToThread(thread());
    return parcel;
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

int DataParcelsModel::ioOpen()
{
    {
        QWriteLocker lock(&m_lock);
        initNextParcelId();
    }
    // A file that cannot be written is found now, not at the first part of a run. A
    // lock of another connection may be gone a moment later: each start asks again.
    const RunRecords::Writability now = Databases::writability();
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
             {QStringLiteral("query"), Databases::writeProbe},
             {QStringLiteral("errorText"), now.cause}});
    return 0;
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
