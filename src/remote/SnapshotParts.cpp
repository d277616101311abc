#include "SnapshotParts.h"

#include "core/Ex.h"
#include "core/JsonNumber.h"
#include "core/ObjectRegistry.h"
#include "device/Device.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Tray.h"
#include "media/MediaCopy.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <algorithm>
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
    return jsonWholeIn(value, 1);
}

// Each holder's value in a snapshot, by its key path.
using Places = QMap<QString, QJsonValue>;

// The holders of a snapshot but the media's pockets, which the copy of the media gives:
// the nozzles, the units' sockets, a tray's corners and the sections of media the copy
// does not hold (the 3D pin station).
Places holdersOf(const QJsonObject &snapshot, const SnapshotParts::Holders &where,
                 const MediaCopy::Copy &copy)
{
    QStringList copied;
    for (const MediaCopy::Medium &medium : copy.before)
        copied << medium.tag;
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
        } else if (where.media.contains(key) && (!copied.contains(key) || where.trays.contains(key))) {
            // A tray's entries are its corners; its pockets are its map.
            for (auto pocket = section.begin(); pocket != section.end(); ++pocket)
                if (pocket.value().isObject())
                    take(key + u'.' + pocket.key(), pocket.value().toObject());
        }
    }
    return out;
}

Places withPockets(Places places, const QMap<QString, int> &pockets)
{
    for (auto it = pockets.begin(); it != pockets.end(); ++it)
        places.insert(it.key(), it.value());
    return places;
}

// The ids of a parcels section in its order; 0 for an entry that names none.
QList<int> parcelIds(const QJsonValue &parcels)
{
    QList<int> ids;
    for (const QJsonValue entry : parcels.toArray())
        ids << partId(entry.toObject().value(QStringLiteral("parcel_id"))).value_or(0);
    return ids;
}

MediaCopy::Breach refusal(const QString &path, const QString &why)
{
    MediaCopy::Breach breach;
    breach.rule = MediaCopy::Breach::Rule::Other;
    breach.cause = path;
    breach.text = QStringLiteral("bad part (%1): %2").arg(outsideText(path), why);
    return breach;
}

// Where the holders stand as the machine holds them, once body is applied over them,
// and which of them body sets.
struct Views {
    Places held;
    Places after;
    Places posted;
};

Views viewsOf(const QJsonObject &body, const QJsonObject &current, const SnapshotParts::Holders &where,
              const MediaCopy::Copy &copy)
{
    Views views;
    const Places others = holdersOf(current, where, copy);
    views.held = withPockets(others, MediaCopy::pocketsOf(copy.before));
    views.posted = holdersOf(body, where, copy);
    views.after = others;
    for (auto it = views.posted.begin(); it != views.posted.end(); ++it)
        views.after.insert(it.key(), it.value());
    views.after = withPockets(views.after, MediaCopy::pocketsOf(copy.after));
    for (const MediaCopy::Medium &medium : copy.after) {
        const QStringList paths = medium.paths();
        for (qsizetype i = 0; i < medium.pockets.size(); ++i) {
            const MediaCopy::Pocket &pocket = medium.pockets.at(i);
            if (pocket.inUse && !pocket.cause.isEmpty() && pocket.cause != medium.shapeCause)
                views.posted.insert(paths.at(i), pocket.part);
        }
    }
    return views;
}

MediaCopy::Breach repeatedPart(const Views &views)
{
    // Where each id stands once body is applied, in key order.
    QMap<int, QStringList> places;
    for (auto it = views.after.begin(); it != views.after.end(); ++it)
        if (const std::optional<int> id = partId(it.value()))
            places[*id] << it.key();
    for (auto it = places.begin(); it != places.end(); ++it) {
        const QStringList &paths = it.value();
        if (paths.size() < 2)
            continue;
        // Named by a place body changes first: what the machine holds as it is passes.
        const auto changed = [&](const QString &path) {
            return views.posted.contains(path) && partId(views.held.value(path)) != it.key();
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

MediaCopy::Breach droppedPart(const QJsonObject &current, const MediaCopy::Copy &copy, const Views &views)
{
    const QList<int> recordIds = parcelIds(current.value(parcelsSection).toObject().value(parcelsKey));
    const QSet<int> recorded(recordIds.begin(), recordIds.end());
    QSet<int> kept;
    for (auto it = views.after.begin(); it != views.after.end(); ++it)
        if (const std::optional<int> id = partId(it.value()))
            kept.insert(*id);
    // The parts a pocket held that stand nowhere once body is applied, by the key that
    // took them out: the first such key names the refusal.
    QString cause;
    QString firstPocket;
    QList<int> dropped;
    for (qsizetype m = 0; m < copy.before.size(); ++m) {
        const MediaCopy::Medium &before = copy.before.at(m);
        const MediaCopy::Medium &after = copy.after.at(m);
        for (const MediaCopy::Pocket &pocket : before.pockets) {
            const int id = pocket.part;
            const MediaCopy::Pocket *now = after.pocket(pocket.tag);
            // A tube's mouth taken out of use keeps what it holds: its tube leaves use only
            // once its mouth is empty, wherever else the body puts the part.
            const bool leftInMouth = now && !now->inUse && id > 0;
            if (!pocket.inUse || id < 1 || ((!recorded.contains(id) || kept.contains(id)) && !leftInMouth))
                continue;
            QString by = now && now->inUse ? now->cause : after.shapeCause;
            if (by.isEmpty())
                by = after.tag;
            if (cause.isEmpty()) {
                cause = by;
                firstPocket = pocket.tag;
            }
            if (by == cause && !dropped.contains(id))
                dropped << id;
        }
    }
    if (dropped.isEmpty())
        return {};
    std::sort(dropped.begin(), dropped.end());
    QStringList ids;
    for (const int id : std::as_const(dropped))
        ids << QString::number(id);
    MediaCopy::Breach breach =
        refusal(cause, QStringLiteral("%1 would be dropped").arg(ids.join(QStringLiteral(", "))));
    breach.rule = MediaCopy::Breach::Rule::Dropped;
    breach.holder = firstPocket;
    breach.parts = dropped;
    return breach;
}

MediaCopy::Breach strayPart(const QJsonObject &body, const QJsonObject &current, const Views &views)
{
    // The records the machine holds, in the order its parcels section lists them.
    const QList<int> records = parcelIds(current.value(parcelsSection).toObject().value(parcelsKey));
    const QSet<int> recorded(records.begin(), records.end());
    // A parcels section replaces the records whole; one that is no list leaves none.
    const QJsonObject parcelsBody = body.value(parcelsSection).toObject();
    const bool replaced = parcelsBody.contains(parcelsKey);
    const QList<int> broughtIds = replaced ? parcelIds(parcelsBody.value(parcelsKey)) : records;
    const QSet<int> kept(broughtIds.begin(), broughtIds.end());

    for (auto it = views.after.begin(); it != views.after.end(); ++it) {
        const std::optional<int> id = partId(it.value());
        if (!id || kept.contains(*id))
            continue;
        const QString &path = it.key();
        if (views.posted.contains(path) && partId(views.held.value(path)) != id)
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
    // A nozzle's or a socket's part, any of a medium's keys (its shape, its pockets, its
    // counts) or the records: where every part stands is checked against them all.
    bool reads = body.contains(parcelsSection);
    for (auto it = body.begin(); it != body.end() && !reads; ++it) {
        const QJsonObject section = it.value().toObject();
        if (where.media.contains(it.key()))
            reads = true;
        else if (where.nozzles.contains(it.key()))
            reads = section.contains(payloadKey);
        else if (where.units.contains(it.key()))
            for (const QJsonValue socket : section.value(QStringLiteral("Sockets")).toArray())
                reads = reads || socket.toObject().contains(payloadKey);
    }
    if (!reads)
        return {};
    QStringList keys;
    for (const QString &key : known)
        if (isHolderSection(key, where) || key == parcelsSection)
            keys << key;
    return keys;
}

QString firstStrayPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                       const MediaCopy::Copy &copy)
{
    return strayPart(body, current, viewsOf(body, current, where, copy)).text;
}

QString firstRepeatedPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                          const MediaCopy::Copy &copy)
{
    return repeatedPart(viewsOf(body, current, where, copy)).text;
}

QString firstDroppedPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                         const MediaCopy::Copy &copy)
{
    return droppedPart(current, copy, viewsOf(body, current, where, copy)).text;
}

MediaCopy::Breach firstMisplacement(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                                    const MediaCopy::Copy &copy)
{
    // Where every holder stands is found once for the three.
    const Views views = viewsOf(body, current, where, copy);
    if (MediaCopy::Breach breach = strayPart(body, current, views); !breach.text.isEmpty())
        return breach;
    if (MediaCopy::Breach breach = repeatedPart(views); !breach.text.isEmpty())
        return breach;
    return droppedPart(current, copy, views);
}

} // namespace SnapshotParts
