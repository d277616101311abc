#include "SnapshotParts.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "device/Device.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Tray.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString parcelsSection = QStringLiteral("dataParcelsModel");
const QString parcelsKey = QStringLiteral("parcels");
const QString payloadKey = QStringLiteral("payloadId");

bool isHolderSection(const QString &key, const SnapshotParts::Holders &where)
{
    return where.nozzles.contains(key) || where.units.contains(key) || where.media.contains(key);
}

// The part id a value names: a whole number above 0 an id holds; none for -2, -1, 0 and
// anything the loaders would not take as an id.
std::optional<int> partId(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double n = value.toDouble();
    if (!std::isfinite(n) || n != std::trunc(n) || n < 1 || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

// Each holder's value in a snapshot, by its key path.
using Places = QMap<QString, QJsonValue>;

Places holdersOf(const QJsonObject &snapshot, const SnapshotParts::Holders &where)
{
    Places out;
    const auto take = [&out](const QString &path, const QJsonObject &entry) {
        if (entry.contains(payloadKey))
            out.insert(path + u'.' + payloadKey, entry.value(payloadKey));
    };
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        const QString &key = it.key();
        const QJsonObject section = it.value().toObject();
        if (where.nozzles.contains(key)) {
            take(key, section);
        } else if (where.units.contains(key)) {
            const QJsonArray sockets = section.value(QStringLiteral("Sockets")).toArray();
            for (qsizetype i = 0; i < sockets.size(); ++i)
                take(QStringLiteral("%1.Sockets.%2").arg(key).arg(i), sockets.at(i).toObject());
        } else if (where.media.contains(key)) {
            // A medium's pockets stand under their own keys; a tray lists them all in
            // "cells" as well.
            for (auto pocket = section.begin(); pocket != section.end(); ++pocket)
                if (pocket.value().isObject())
                    take(key + u'.' + pocket.key(), pocket.value().toObject());
            if (where.trays.contains(key)) {
                const QJsonArray cells = section.value(QStringLiteral("cells")).toArray();
                for (qsizetype i = 0; i < cells.size(); ++i)
                    out.insert(QStringLiteral("%1.cells.%2").arg(key).arg(i), cells.at(i));
            }
        }
    }
    return out;
}

// The ids of a parcels section in its order; 0 for an entry that names none.
QList<int> parcelIds(const QJsonValue &parcels)
{
    QList<int> ids;
    for (const QJsonValue entry : parcels.toArray())
        ids << partId(entry.toObject().value(QStringLiteral("parcel_id"))).value_or(0);
    return ids;
}

QString refusal(const QString &path, const QString &why)
{
    return QStringLiteral("bad part (%1): %2").arg(outsideText(path), why);
}

const QString sizeKey = QStringLiteral("RowsAndColumns");
const QString cellsKey = QStringLiteral("cells");

// The trays body gives a size: each is rebuilt empty and takes only "cells" of its new size.
QStringList rebuiltTrays(const QJsonObject &body, const SnapshotParts::Holders &where)
{
    QStringList trays;
    for (const QString &tray : where.trays)
        if (body.value(tray).toObject().contains(sizeKey))
            trays << tray;
    return trays;
}

// Every holder's value once body is applied over what the machine holds (current).
Places afterApplied(const QJsonObject &body, const QJsonObject &current, const SnapshotParts::Holders &where)
{
    Places after = holdersOf(current, where);
    const Places posted = holdersOf(body, where);
    for (auto it = posted.begin(); it != posted.end(); ++it)
        after.insert(it.key(), it.value());
    for (const QString &tray : rebuiltTrays(body, where)) {
        const QJsonObject section = body.value(tray).toObject();
        const QJsonArray size = section.value(sizeKey).toArray();
        const qsizetype pockets = qsizetype(size.at(0).toInt()) * size.at(1).toInt();
        const QString prefix = tray + u'.';
        for (auto it = after.begin(); it != after.end();)
            it = it.key().startsWith(prefix) ? after.erase(it) : std::next(it);
        const QJsonArray cells = section.value(cellsKey).toArray();
        if (cells.size() == pockets)
            for (qsizetype i = 0; i < cells.size(); ++i)
                after.insert(QStringLiteral("%1.%2.%3").arg(tray, cellsKey).arg(i), cells.at(i));
    }
    return after;
}

} // namespace

namespace SnapshotParts {

Holders machineHolders()
{
    Holders where;
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        where.nozzles << nozzle->nozzleTag();
    for (const Device *unit : std::as_const(deviceList))
        where.units << unit->ioTag();
    for (Io *io : ioList()) {
        where.media << io->ioTag();
        if (qobject_cast<Tray *>(io))
            where.trays << io->ioTag();
    }
    // The station's section is not under its tag.
    if (objectRegistry.pin3D)
        where.media << QStringLiteral("pin3D");
    return where;
}

QStringList sectionsToRead(const QJsonObject &body, const QStringList &known, const Holders &where)
{
    const bool replacesParcels = body.value(parcelsSection).toObject().contains(parcelsKey);
    // A tray given a size is rebuilt: where its parts go is checked against them all.
    if (!replacesParcels && rebuiltTrays(body, where).isEmpty() && holdersOf(body, where).isEmpty())
        return {};
    QStringList keys;
    for (const QString &key : known)
        if (isHolderSection(key, where) || key == parcelsSection)
            keys << key;
    return keys;
}

QMap<QString, int> partsOutsideSnapshot(const QJsonObject &current)
{
    QMap<QString, int> parts;
    for (Io *io : ioList()) {
        // A tray's pockets are its "cells".
        if (qobject_cast<Tray *>(io))
            continue;
        const QJsonObject section = current.value(io->ioTag()).toObject();
        for (const Cell *cell : io->ioCells())
            if (cell->isRegistered() && !section.value(cell->cellShortTag()).toObject().contains(payloadKey))
                parts.insert(cell->cellLongTag(), cell->payloadId());
    }
    return parts;
}

QString firstRepeatedPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                          const QMap<QString, int> &outside)
{
    const Places posted = holdersOf(body, where);
    const Places held = holdersOf(current, where);
    const Places after = afterApplied(body, current, where);
    // Where each id stands once body is applied, in key order.
    QMap<int, QStringList> places;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (const std::optional<int> id = partId(it.value()))
            places[*id] << it.key();
    for (auto it = outside.begin(); it != outside.end(); ++it)
        if (it.value() > 0)
            places[it.value()] << it.key();
    for (auto it = places.begin(); it != places.end(); ++it) {
        const QStringList &paths = it.value();
        if (paths.size() < 2)
            continue;
        // Named by a place body changes first: what the machine holds as it is passes.
        const auto changed = [&](const QString &path) {
            return posted.contains(path) && partId(held.value(path)) != it.key();
        };
        const auto first = std::find_if(paths.begin(), paths.end(), changed);
        if (first == paths.end())
            continue;
        const QString other = *first == paths.first() ? paths.at(1) : paths.first();
        return refusal(QStringLiteral("%1, %2").arg(*first, other),
                       QStringLiteral("%1 would stand in two places").arg(it.key()));
    }
    return {};
}

QString firstDroppedPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                         const QMap<QString, int> &outside)
{
    const QStringList rebuilt = rebuiltTrays(body, where);
    if (rebuilt.isEmpty())
        return {};
    const QList<int> recordIds = parcelIds(current.value(parcelsSection).toObject().value(parcelsKey));
    const QSet<int> recorded(recordIds.begin(), recordIds.end());
    const Places after = afterApplied(body, current, where);
    QSet<int> kept;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (const std::optional<int> id = partId(it.value()))
            kept.insert(*id);
    for (const int id : outside)
        kept.insert(id);
    for (const QString &tray : rebuilt) {
        // A full map of the new size names every pocket's part itself: one it leaves out
        // is freed as a nozzle or socket posted empty is, not dropped by the size.
        const QJsonObject section = body.value(tray).toObject();
        const QJsonArray size = section.value(sizeKey).toArray();
        if (section.value(cellsKey).toArray().size() == qsizetype(size.at(0).toInt()) * size.at(1).toInt())
            continue;
        QList<int> dropped;
        for (const QJsonValue value : current.value(tray).toObject().value(cellsKey).toArray())
            if (const std::optional<int> id = partId(value);
                id && recorded.contains(*id) && !kept.contains(*id) && !dropped.contains(*id))
                dropped << *id;
        if (dropped.isEmpty())
            continue;
        std::sort(dropped.begin(), dropped.end());
        QStringList ids;
        for (const int id : std::as_const(dropped))
            ids << QString::number(id);
        return refusal(QStringLiteral("%1.%2").arg(tray, sizeKey),
                       QStringLiteral("%1 would be dropped").arg(ids.join(QStringLiteral(", "))));
    }
    return {};
}

QString firstStrayPart(const QJsonObject &body, const QJsonObject &current, const Holders &where)
{
    const Places posted = holdersOf(body, where);
    const Places held = holdersOf(current, where);
    // The records the machine holds, in the order its parcels section lists them.
    const QList<int> records = parcelIds(current.value(parcelsSection).toObject().value(parcelsKey));
    const QSet<int> recorded(records.begin(), records.end());
    // A parcels section replaces the records whole; one that is no list leaves none.
    const QJsonObject parcelsBody = body.value(parcelsSection).toObject();
    const bool replaced = parcelsBody.contains(parcelsKey);
    const QList<int> broughtIds = replaced ? parcelIds(parcelsBody.value(parcelsKey)) : records;
    const QSet<int> kept(broughtIds.begin(), broughtIds.end());

    const Places after = afterApplied(body, current, where);
    for (auto it = after.begin(); it != after.end(); ++it) {
        const std::optional<int> id = partId(it.value());
        if (!id || kept.contains(*id))
            continue;
        const QString &path = it.key();
        if (posted.contains(path) && partId(held.value(path)) != id)
            return refusal(path, QStringLiteral("%1 names no parcel").arg(*id));
        // Held already without its parcel: the machine's own state, taken back as it is.
        if (!recorded.contains(*id))
            continue;
        // The parcels brought leave the part out: the entry that stood for it, where the
        // same place now brings an id of no record (a renumbering), else the whole list.
        const qsizetype at = records.indexOf(*id);
        const QString entry =
            at < broughtIds.size() && broughtIds.at(at) > 0 && !recorded.contains(broughtIds.at(at))
                ? QStringLiteral("%1.%2.%3.parcel_id").arg(parcelsSection, parcelsKey).arg(at)
                : QStringLiteral("%1.%2").arg(parcelsSection, parcelsKey);
        return refusal(entry,
                       QStringLiteral("%1 held at %2 would have no parcel").arg(*id).arg(outsideText(path)));
    }
    return {};
}

} // namespace SnapshotParts
