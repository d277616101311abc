#include "Initializer.h"
#include "LabelFile.h"

#include "auto/MediumExchange.h"
#include "core/ActiveObject.h"
#include "core/DurableFile.h"
#include "core/Ex.h"
#include "core/LifeCycle.h"
#include "core/MachineSnapshot.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/ThreadHop.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Holder.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Project.h"
#include "remote/MediaGate.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTemporaryFile>
#include <QThread>

#include <cstring>
#include <fcntl.h>

#include <memory>

namespace {

const QString timeKey = QStringLiteral("~");

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

// Runs work on the owner's thread and waits for it; in place when the caller is the
// owner or the owner's event loop can no longer run it.
template <typename Work> void onThreadOf(QObject *owner, bool loopGone, Work work)
{
    if (QThread::currentThread() == owner->thread() || loopGone)
        work();
    else
        QMetaObject::invokeMethod(owner, work, Qt::BlockingQueuedConnection);
}

} // namespace

int Initializer::_snapshotStore(QJsonObject &json)
{
    EntryRaiiObject_dyn trace(QStringLiteral("_snapshotStore"));
    MachineSnapshot::get().store(json);
    return 0;
}

int Initializer::_snapshotLoad(const QJsonObject &json)
{
    EntryRaiiObject_dyn trace(QStringLiteral("_snapshotLoad"));
    MachineSnapshot::get().load(json);
    // The cross-check comes last.
    _verify();
    return 0;
}

bool Initializer::_store(bool clearCheckpoint)
{
    EntryRaiiObject_dyn trace(QStringLiteral("_store"));
    if (!m_snapshotOwned.load() && QFileInfo::exists(m_snapshotPath)) {
        qCCritical(lcX) << "snapshot not stored:" << m_snapshotPath
                        << "was not loaded; the file on disk is kept as it is";
        return true;
    }
    // A move whose record never came leaves its destination to be checked, so this
    // snapshot names it once the checkpoint that did is removed.
    if (clearCheckpoint)
        XRAY_CATCH(HolderCheckpoint::markUnresolved());
    // Owed until this store has written everything: a failure below, or an exception out
    // of the components, leaves it so.
    m_storeOwed = true;
    const auto failed = [this](const QString &why) {
        m_storeFailure = QStringLiteral("snapshot not stored: ") + why;
        qCCritical(lcX).noquote() << m_storeFailure;
        return false;
    };
    QJsonObject json;
    _snapshotStore(json);
    json.insert(timeKey, now());
    // Written aside, synced once and renamed over the old file: a store cut short by a
    // crash leaves the previous snapshot whole. The contents are on the disk before the
    // rename, and the rename before the checkpoint goes: a power cut finds the old
    // snapshot with its checkpoint, or the new one. The system's cause is taken where a
    // write or the sync fails (a full disk: "No space left on device").
    bool renamed = false;
    const QString cause =
        DurableFile::replace(m_snapshotPath, QJsonDocument(json).toJson(QJsonDocument::Indented), &renamed);
    if (!renamed)
        return failed(QStringLiteral("%1: %2").arg(m_snapshotPath, cause));
    m_snapshotOwned = true;
    // Renamed, but kept by a power cut only once the folder is synced: until then the
    // checkpoint stays, as it does for a store that failed.
    if (!cause.isEmpty())
        return failed(QStringLiteral("%1 not synced into its folder: %2").arg(m_snapshotPath, cause));
    // The snapshot now holds every part where it is. A checkpoint left behind would
    // be taken at the next start over this snapshot, the parts it names as
    // interrupted: a store that cannot remove it has not stored what a start reads.
    if (clearCheckpoint) {
        if (const QString cause = HolderCheckpoint::clear(); !cause.isEmpty()) {
            m_storeFailure = QStringLiteral("snapshot stored, but the holders' checkpoint in %1 could not "
                                            "be removed: %2")
                                 .arg(Databases::sessionsHere().databaseName(), cause);
            qCCritical(lcX).noquote() << m_storeFailure;
            return false;
        }
    }
    m_storeOwed = false;
    m_storeFailure.clear();
    return true;
}

void Initializer::_load()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_load"));
    // Also when the load fails part way: the error list says so, and the routes then
    // answer what the machine holds rather than nothing until a restart.
    const auto loaded = qScopeGuard([this] { m_loaded = true; });
    // Set again only once the snapshot is in: a load that fails part way, or a file
    // that cannot be read, keeps every later store off the file.
    m_snapshotOwned = false;
    bool taken = true;
    if (QFileInfo::exists(m_snapshotPath)) {
        if (const std::optional<QJsonObject> json = readObject(m_snapshotPath, tr("Machine snapshot"))) {
            _snapshotLoad(*json);
        } else {
            taken = false;
            qCCritical(lcX) << "snapshot cannot be read:" << m_snapshotPath
                            << "; it is kept, nothing is stored over it";
        }
    }
    m_snapshotOwned = taken;
    // A fresh installation has no snapshot, yet its media still take their roles from
    // the options; without them the first run would find no input.
    _newIo();
    // A close before this one sealed the checkpoint; this start keeps it again.
    HolderCheckpoint::setSealed(false);
    // After the roles: a medium's new roles refill its cells.
    if (!std::exchange(m_checkpointTaken, true)) {
        XRAY_CATCH(HolderCheckpoint::recover());
        _verify();
    }
    watchChanges();
}

QString Initializer::storeRoomMissing() const
{
    // The store writes the new snapshot beside the old one before the rename: room for one
    // as large, and some more for what a run adds, is what it needs.
    constexpr qint64 margin = 64 * 1024;
    const qint64 size = QFileInfo(m_snapshotPath).size() + margin;
    QTemporaryFile trial(m_snapshotPath + QStringLiteral(".room-XXXXXX"));
    if (!trial.open())
        return QStringLiteral("%1: %2").arg(trial.fileTemplate(), trial.errorString());
    // Blocks reserved, not only a size set: a full disk or a file size limit refuses them.
    if (const int error = ::posix_fallocate(trial.handle(), 0, size); error != 0)
        return QStringLiteral("%1: %2").arg(trial.fileName(), QString::fromLocal8Bit(std::strerror(error)));
    return {};
}

QString Initializer::notLoaded() const
{
    if (m_closed.load())
        return QStringLiteral("machine closed");
    if (!m_loaded.load())
        return QStringLiteral("machine not loaded yet");
    return {};
}

std::optional<QJsonObject> Initializer::readObject(const QString &path, const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A file that is no object is kept aside and reads as empty; one that could not be
    // kept aside still stands where a store would write, and reads as unreadable.
    if (!document.isObject() &&
        !keepAside(path, what,
                   error.error != QJsonParseError::NoError ? error.errorString()
                                                           : QStringLiteral("not a JSON object")))
        return std::nullopt;
    return document.object();
}

QString Initializer::labelPath() const
{
    return LabelFile::path(m_libraryFolder,
                           objectRegistry.project ? objectRegistry.project->label() : QString());
}

void Initializer::onNewProjectStarted()
{
    if (hopped(&Initializer::newProjectStarted, "label store"))
        return;
    XRAY_CATCH(_labelStore());
}

void Initializer::onNewProjectFinished()
{
    if (hopped(&Initializer::newProjectFinished, "label load"))
        return;
    XRAY_CATCH(_labelLoad());
}

void Initializer::_labelStore()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_labelStore"));
    qCInfo(lcX) << "store label" << (objectRegistry.project ? objectRegistry.project->label() : QString());
    const QString path = labelPath();
    if (path.isEmpty()) {
        qCWarning(lcX) << "label file outside its folder, not stored";
        return;
    }
    QJsonObject json;
    _snapshotStore(json);
    // Written aside and renamed over the old file: a store cut short leaves the label's
    // previous settings whole. On the disk, contents and name, before the reload goes on to
    // the next label.
    if (const QString cause = DurableFile::replace(path, QJsonDocument(json).toJson(QJsonDocument::Indented));
        !cause.isEmpty())
        qCWarning(lcX) << "label file not stored:" << path << cause;
}

void Initializer::_labelLoad()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_labelLoad"));
    qCInfo(lcX) << "load label" << (objectRegistry.project ? objectRegistry.project->label() : QString());
    // The label's sizes and settings rebuild what a unit's job writes its results into.
    if (unitJobsRunning.load() > 0) {
        qCWarning(lcX) << "label file not loaded: a programmer unit's job runs";
        return;
    }
    const QString path = labelPath();
    const std::optional<QJsonObject> json =
        path.isEmpty() ? std::nullopt : readObject(path, tr("Project file"));
    // The label's media settings are judged by the rule a client's post and the window
    // are: refused, nothing of the file is taken, the threshold included.
    if (json) {
        if (const QString refusal = MediaGate::operatorRefusal(MediaGate::labelChanges(*json));
            !refusal.isEmpty()) {
            qCWarning(lcX).noquote() << "label file not loaded:" << path << refusal;
            XRAY_CATCH(
                EX_THROW(Exx::EX_GENERIC,
                         tr("Project file %1 not loaded, nothing of it is taken: %2").arg(path, refusal),
                         {{QStringLiteral("file"), path}}));
            return;
        }
    }
    // A label met for the first time starts from the strictest match threshold.
    if (Option *option = objectRegistry.option)
        option->setCvThreshold(1.0);
    if (path.isEmpty()) {
        qCWarning(lcX) << "label file outside its folder, not loaded";
        return;
    }
    if (!json)
        return;
    // Only the label's process settings and configurations: the parts in the holders and
    // the counters stay as the machine has them.
    MachineSnapshot::get().loadSettings(*json);
    _verify();
}

bool Initializer::keepAside(const QString &path, const QString &what, const QString &why)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = info.absoluteFilePath() + QStringLiteral(".bad-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = info.absoluteFilePath() + QStringLiteral(".bad-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside))
        aside.clear();
    XRAY_CATCH(EX_THROW(Exx::EX_GENERIC,
                        aside.isEmpty()
                            ? tr("%1 %2 is unreadable (%3) and could not be kept aside.").arg(what, path, why)
                            : tr("%1 %2 is unreadable (%3); kept as %4.").arg(what, path, why, aside),
                        {{QStringLiteral("file"), path}, {QStringLiteral("keptAs"), aside}}));
    return !aside.isEmpty();
}

void Initializer::_verify()
{
    EntryRaiiObject_dyn trace(QStringLiteral("_verify"));
    QList<int> ids = objectRegistry.dataParcelsModel ? objectRegistry.dataParcelsModel->keys() : QList<int>();
    QString report = QStringLiteral("parcels in active status.\n");
    const auto visit = [&](Holder *holder, const QString &tag) {
        const int id = holder->payloadId();
        if (id < 1)
            return;
        if (ids.removeOne(id)) {
            report += QStringLiteral("pid (%1) in %2\n").arg(id).arg(tag);
            return;
        }
        qCCritical(lcX) << id << "not in" << ids;
        holder->setPayloadId(Holder::Free);
    };
    for (Io *io : ioList())
        for (Cell *cell : io->ioCells())
            visit(cell, cell->cellLongTag());
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->ioCells())
            visit(socket, socket->cellLongTag());
    for (Nozzle *nozzle : std::as_const(nozzleList))
        visit(nozzle, nozzle->nozzleTag());
    if (!ids.isEmpty())
        qCWarning(lcX) << "parcel left: " << ids;
    qCDebug(lcX).noquote() << report;
}

QJsonObject Initializer::prop()
{
    QJsonObject json{{timeKey, now()}};
    // The wait runs here, on the caller's thread; the components are read on theirs.
    XRAY_CATCH(_wait(); onThreadOf(this, m_mainLoopGone.load(), [this, &json] { _snapshotStore(json); }));
    return json;
}

QString Initializer::snapshotRefusal(const QJsonObject &json)
{
    const QStringList keys = MachineSnapshot::keys();
    for (auto it = json.begin(); it != json.end(); ++it)
        if (!keys.contains(it.key()))
            return QStringLiteral("unknown section (%1)").arg(it.key());
    // A run picks from the grids, places into the sockets and counts into the scopes
    // that a snapshot rebuilds: it is refused, never applied late.
    if (const std::optional<int> busy = machineBusyId())
        return machineBusyText(*busy);
    return {};
}

Initializer::Applied Initializer::setProp(const QJsonObject &jsonObject, const Judge &judge)
{
    if (QThread::currentThread() != thread()) {
        if (m_mainLoopGone.load() || m_closed.load()) {
            qCWarning(lcX) << "machine closed: snapshot object refused";
            return {QStringLiteral("machine closed"), {}};
        }
        // A late object is never applied behind a refusal.
        Applied applied;
        if (!ThreadHop::run(
                this, [&] { applied = setProp(jsonObject, judge); }, QDeadlineTimer(hopLimitMs))) {
            qCWarning(lcX) << "snapshot object refused: the user-interface thread did not take it up";
            return {QStringLiteral("machine busy (user-interface thread)"), {}};
        }
        return applied;
    }
    if (refusedAfterClose("snapshot object"))
        return {QStringLiteral("machine closed"), {}};
    QString refusal = snapshotRefusal(jsonObject);
    if (refusal.isEmpty()) {
        bool waited = false;
        XRAY_CATCH(_wait(); waited = true);
        if (!waited)
            return {QStringLiteral("snapshot not applied: the wait failed"), {}};
        // The wait served events, so a run may have started meanwhile; none starts while
        // the sections are applied.
        QMutexLocker start(&startMutex);
        refusal = snapshotRefusal(jsonObject);
        if (refusal.isEmpty()) {
            // Judged on the machine as the wait left it: what came in meanwhile is kept.
            QJsonObject taken = jsonObject;
            QString misfit = QStringLiteral("snapshot not applied: it could not be judged");
            XRAY_CATCH(misfit = judge ? judge(taken) : QString());
            if (!misfit.isEmpty()) {
                qCWarning(lcX).noquote() << "snapshot object refused where it is applied:" << misfit;
                return {{}, {}, misfit};
            }
            // What the post says of a medium stands over an exchange asked of it before.
            const MediumExchange::Marks before = MediumExchange::marks();
            XRAY_CATCH(_snapshotLoad(taken); _newIo());
            XRAY_CATCH(MediumExchange::answerPosted(jsonObject, before));
            // Stored before the answer: what a client was told is taken survives a kill
            // right after it. A checkpoint kept for a move whose record never came is
            // what a restart reads: it takes the change too.
            const QString notStored = storeChanges(true);
            if (HolderCheckpoint::hasUnresolved())
                XRAY_CATCH(HolderCheckpoint::keepChange());
            return {{}, notStored};
        }
    }
    qCWarning(lcX).noquote() << "snapshot object refused:" << refusal;
    return {refusal, {}};
}
