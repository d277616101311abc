#include "PocketRelease.h"

#include "DataParcelsInternal.h"
#include "auto/MoveRecorder.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/ScopeCount.h"

#include <QCoreApplication>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("PocketRelease", text);
}

// The operator's word is on the disk when this returns: the last record is synced, and
// with it every record before it in the log. When it is not, the file and the database's
// words, for the answer.
QString recorded(DataParcelsModel &parcels, const std::function<void()> &record)
{
    try {
        record();
        // Its own commit synced: a record of a move goes to the log unsynced, and no next
        // move comes to sync it while the machine waits.
        parcels.onRecordsThread([] { HolderCheckpoint::writeNow(); });
        return {};
    } catch (...) {
        const Ex ex = exFromCurrentException(Q_FUNC_INFO, __FILE__, __LINE__);
        return QStringLiteral("%1: %2").arg(Databases::sessionsHere().databaseName(), ScopeCount::causeOf(ex));
    }
}

// A word taken but not recorded is answered so, and goes to the error list as well: the
// button that was clicked goes with the pocket it named.
PocketRelease::Outcome notRecorded(const QString &said, const QString &logged)
{
    qCCritical(lcX).noquote() << logged;
    XRAY_CATCH(EX_THROW(Exx::EX_SQLITE_PARCEL, said));
    return {{}, said};
}

} // namespace

PocketRelease::Outcome PocketRelease::release(const QString &tag, bool holdsPart)
{
    const QString name = HolderCheckpoint::screenName(tag);
    // The refusal is the operator's: the pocket by the screen's name, the log keeps the tag.
    if (const std::optional<int> busy = machineBusyId()) {
        qCWarning(lcX).noquote() << QStringLiteral("pocket %1 not released:").arg(tag)
                                 << machineBusyText(*busy);
        return {
            translated(QT_TRANSLATE_NOOP("PocketRelease", "%1 is not released while the machine is busy."))
                .arg(name),
            {}};
    }
    DataParcelsModel *parcels = objectRegistry.dataParcelsModel;
    if (!parcels)
        return {QStringLiteral("no parcel store"), {}};
    QStringList held = parcels->heldPockets();
    Cell *cell = held.contains(tag) ? ParcelForms::cellTagged(tag) : nullptr;
    if (!cell) {
        qCWarning(lcX).noquote() << QStringLiteral("pocket %1 not released: not held").arg(tag);
        return {translated(QT_TRANSLATE_NOOP(
                               "PocketRelease",
                               "%1 is not a pocket held by a move that was cut short: nothing is released."))
                    .arg(name),
                {}};
    }
    Nozzle *carrier = holdsPart ? MoveRecorder::carrierFor(cell) : nullptr;
    if (holdsPart && !carrier) {
        qCWarning(lcX).noquote() << QStringLiteral("pocket %1 not released: no part waits for it").arg(tag);
        return {
            translated(QT_TRANSLATE_NOOP("PocketRelease", "No part's place into %1 was cut short: none is "
                                                          "counted there, nothing is released."))
                .arg(name),
            {}};
    }
    // What a kill would find is first made to match what the operator was shown.
    HolderCheckpoint::markUnresolved();
    held = parcels->heldPockets();
    held.removeAll(tag);
    if (carrier) {
        parcels->setHeldPockets(held);
        const int part = carrier->payloadId();
        // The place recorded as made, with its count and the holders in one write. A
        // refused record leaves the part counted there at its row's next write, as after
        // any place whose record was refused.
        const QString failed = recorded(*parcels, [cell, carrier] { MoveRecorder::foundIn(cell, carrier); });
        if (!failed.isEmpty())
            return notRecorded(
                translated(QT_TRANSLATE_NOOP("PocketRelease", "Part %1 is counted in %2, but not recorded: %3"))
                    .arg(part)
                    .arg(name, failed),
                QStringLiteral("part %1 found in pocket %2 not recorded: %3").arg(part).arg(tag, failed));
        qCInfo(lcX).noquote()
            << QStringLiteral("pocket %1 checked: part %2 lies there, counted").arg(tag).arg(part);
        return {};
    }
    cell->setPayloadId(Holder::Free);
    if (Io *io = cell->io())
        io->afterCellChange(cell->cellIdx());
    parcels->setHeldPockets(held);
    // The release is kept as every move is: a kill or a power cut right after it finds it.
    const QString failed = recorded(*parcels, [] {});
    if (!failed.isEmpty())
        return notRecorded(
            translated(QT_TRANSLATE_NOOP("PocketRelease", "%1 is released, but not recorded: %2")).arg(name, failed),
            QStringLiteral("release of pocket %1 not recorded: %2").arg(tag, failed));
    qCInfo(lcX).noquote() << QStringLiteral("pocket %1 checked and released").arg(tag);
    return {};
}

// The held pockets the parcel store keeps with its records, as the window lists them.
QStringList DataParcelsModel::heldPockets() const
{
    QStringList held;
    {
        QReadLocker lock(&m_lock);
        held = m_heldPockets;
    }
    // A pocket its medium's reset has given back is no longer held.
    held.removeIf([](const QString &tag) {
        const Cell *cell = ParcelForms::cellTagged(tag);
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
    return PocketRelease::release(tag, holdsPart).said();
}
