/*
 * Implements the id that says what a place holds and answers questions about the part from its
 * record in objectRegistry.parcelLookup. Ids are exchanged atomically, and codeChanged follows the
 * id's own signal when the id really changed. payload, isBurnt, isNew and isPass go through
 * registeredId, which ends the process for an id below 1. code and placeColor accept every id, as
 * displays ask whatever the place holds.
 */
#include "Holder.h"

#include "ParcelLookup.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <QThread>

namespace {

const ParcelLookup *store(int id)
{
    if (!objectRegistry.parcelLookup)
        qCCritical(lcX) << "no parcel store for parcel id" << id;
    return objectRegistry.parcelLookup;
}

// The held id's retCode when the store has the record (the store logs a missing one).
std::optional<int> retCodeOf(int id)
{
    const ParcelLookup *parcels = store(id);
    return parcels ? parcels->retCodeOf(id) : std::nullopt;
}

} // namespace

Holder::Holder(QObject *parent) : QObject(parent) {}

void Holder::setPayloadId(int id)
{
    if (m_payloadId.exchange(id) == id)
        return;
    emit payloadIdChanged();
    emit codeChanged();
}

void Holder::setLastPayloadId(int id)
{
    if (m_lastPayloadId.exchange(id) == id)
        return;
    emit lastPayloadIdChanged();
    emit codeChanged();
}

void Holder::setPayload(int id)
{
    setPayloadId(id);
    setLastPayloadId(id);
}

int Holder::takePayload()
{
    // A single exchange empties the place and yields the id, so two takers cannot both get the
    // part. An empty place returns Free without a signal.
    const int was = m_payloadId.exchange(Free);
    if (was != Free) {
        emit payloadIdChanged();
        emit codeChanged();
    }
    return was;
}

int Holder::registeredId() const
{
    // Read once, so the id that was checked is the id returned even if the part moves meanwhile.
    const int id = payloadId();
    if (id <= 0) {
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO, lcX().categoryName())
            .fatal("%d %d %d %d %p %p", id, int(inherits("Cell")), int(inherits("Nozzle")),
                   int(inherits("Socket")), static_cast<void *>(QThread::currentThread()),
                   static_cast<void *>(thread()));
    }
    return id;
}

Parcel *Holder::payload() const
{
    const int id = registeredId();
    const ParcelLookup *parcels = store(id);
    return parcels ? parcels->parcel(id) : nullptr;
}

bool Holder::isBurnt() const
{
    // A result of 0 or above means burnt; a missing record is neither burnt nor new.
    const std::optional<int> ret = retCodeOf(registeredId());
    return ret && *ret >= 0;
}

bool Holder::isNew() const
{
    const std::optional<int> ret = retCodeOf(registeredId());
    return ret && *ret == -1;
}

bool Holder::isPass() const
{
    const int id = registeredId();
    const std::optional<int> ret = retCodeOf(id);
    if (!ret)
        return false;
    // A part still at -1 has no result to judge: it is logged and counts as not passed.
    if (*ret < 0)
        qCCritical(lcX, "%d %d", id, *ret);
    return *ret == 0;
}

int Holder::code() const
{
    const int id = payloadId();
    if (id <= 0)
        return Free;
    // A record the store has lost shows as no part with a record.
    return retCodeOf(id).value_or(Free);
}

QColor Holder::placeColor(bool isUsed) const
{
    if (!isUsed)
        return QColor(128, 128, 128);
    const int id = payloadId();
    if (id < -1)
        return QColor(0, 0, 0);
    if (id == -1)
        return QColor(165, 42, 42);
    if (id == 0)
        return QColor(0, 0, 128);
    // Looks the store up directly instead of through store(), so painting without a store logs no
    // error and ends in purple.
    const std::optional<int> ret =
        objectRegistry.parcelLookup ? objectRegistry.parcelLookup->retCodeOf(id) : std::nullopt;
    if (ret && *ret == -1)
        return QColor(0, 255, 255);
    if (ret && *ret == 0)
        return QColor(0, 128, 0);
    if (ret && *ret > 0)
        return QColor(255, 0, 0).darker(200).toRgb();
    return QColor(128, 0, 128);
}
