#include "SnapshotParts.h"

#include "core/Ex.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QStringList nozzles{QStringLiteral("Nozzle0"), QStringLiteral("Nozzle1"), QStringLiteral("Nozzle2"),
                          QStringLiteral("Nozzle3")};
const QStringList units{QStringLiteral("D0"), QStringLiteral("D1"), QStringLiteral("D2"),
                        QStringLiteral("D3"), QStringLiteral("D4"), QStringLiteral("D5"),
                        QStringLiteral("D6"), QStringLiteral("D7")};
const QStringList trays{QStringLiteral("TrayM"), QStringLiteral("TrayA"), QStringLiteral("TrayNG")};
const QStringList otherMedia{QStringLiteral("ReelIn1"), QStringLiteral("ReelIn2"), QStringLiteral("ReelOut"),
                             QStringLiteral("TubeIn"),  QStringLiteral("TubeOut"), QStringLiteral("pin3D")};
const QString parcelsSection = QStringLiteral("dataParcelsModel");
const QString parcelsKey = QStringLiteral("parcels");
const QString payloadKey = QStringLiteral("payloadId");

bool isHolderSection(const QString &key)
{
    return nozzles.contains(key) || units.contains(key) || trays.contains(key) || otherMedia.contains(key);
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
using Holders = QMap<QString, QJsonValue>;

Holders holdersOf(const QJsonObject &snapshot)
{
    Holders out;
    const auto take = [&out](const QString &path, const QJsonObject &entry) {
        if (entry.contains(payloadKey))
            out.insert(path + u'.' + payloadKey, entry.value(payloadKey));
    };
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        const QString &key = it.key();
        const QJsonObject section = it.value().toObject();
        if (nozzles.contains(key)) {
            take(key, section);
        } else if (units.contains(key)) {
            const QJsonArray sockets = section.value(QStringLiteral("Sockets")).toArray();
            for (qsizetype i = 0; i < sockets.size(); ++i)
                take(QStringLiteral("%1.Sockets.%2").arg(key).arg(i), sockets.at(i).toObject());
        } else if (trays.contains(key) || otherMedia.contains(key)) {
            // A medium's pockets stand under their own keys; a tray lists them all in
            // "cells" as well.
            for (auto pocket = section.begin(); pocket != section.end(); ++pocket)
                if (pocket.value().isObject())
                    take(key + u'.' + pocket.key(), pocket.value().toObject());
            if (trays.contains(key)) {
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

} // namespace

namespace SnapshotParts {

QStringList sectionsToRead(const QJsonObject &body, const QStringList &known)
{
    const bool replacesParcels = body.value(parcelsSection).toObject().contains(parcelsKey);
    if (!replacesParcels && holdersOf(body).isEmpty())
        return {};
    QStringList keys;
    for (const QString &key : known)
        if (isHolderSection(key) || key == parcelsSection)
            keys << key;
    return keys;
}

QString firstStrayPart(const QJsonObject &body, const QJsonObject &current)
{
    const Holders posted = holdersOf(body);
    const Holders held = holdersOf(current);
    // The records the machine holds, in the order its parcels section lists them.
    const QList<int> records = parcelIds(current.value(parcelsSection).toObject().value(parcelsKey));
    const QSet<int> recorded(records.begin(), records.end());
    // A parcels section replaces the records whole; one that is no list leaves none.
    const QJsonObject parcelsBody = body.value(parcelsSection).toObject();
    const bool replaced = parcelsBody.contains(parcelsKey);
    const QList<int> broughtIds = replaced ? parcelIds(parcelsBody.value(parcelsKey)) : records;
    const QSet<int> kept(broughtIds.begin(), broughtIds.end());

    Holders after = held;
    for (auto it = posted.begin(); it != posted.end(); ++it)
        after.insert(it.key(), it.value());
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
