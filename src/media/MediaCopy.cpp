/*
 * Works out on plain copies what a posted JSON body would do to the media, without changing the
 * media themselves. make() builds each medium from its current section, applies the posted section
 * to a second copy and stops at the first refusal. Parts posted into output tubes and reels are
 * then counted, and these counts travel in Copy::counts to withCounts(), which writes them into
 * the body. Each change leaves behind the body path that caused it, and the counting step depends
 * on those paths. unseen() and machineKinds() read the live media to supply what make() needs
 * besides the two JSON objects.
 */
#include "MediaCopy.h"
#include "MediaCopyInternal.h"

#include "core/Ex.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Reel.h"
#include "media/ReelMedium.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"
#include "media/TubeOut.h"

#include <QJsonArray>
#include <climits>
#include <cmath>
#include <optional>

namespace {

using MediaCopy::Fill;
using MediaCopy::Medium;
using MediaCopy::Pocket;
using Shape = Medium::Shape;
using namespace MediaCopy::internal;

// A tray's grid of free pockets, row-major, and where each stands in its map's order.
void rebuild(Medium &tray, int rows, int columns)
{
    tray.rows = rows;
    tray.columns = columns;
    tray.pockets.clear();
    // Row and column in a tag count from zero, and the index is r * columns + c: in a tray of 2 x
    // 3, index 4 carries the tag ending in "::1:1".
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            tray.pockets.append({QStringLiteral("%1::%2:%3").arg(tray.tag).arg(r).arg(c), {}, Holder::Free});
}

// Builds a medium from its section of the current state. Values that are missing or of the wrong
// type fall back to defaults and nothing is refused here; refusals belong to apply(), which works
// on the posted section.
Medium fromSection(const QString &tag, const QJsonObject &section, const MediaCopy::Kinds &kinds,
                   const MediaCopy::Unseen &unseen)
{
    Medium m;
    m.tag = tag;
    // The first list that holds the tag decides, and a tag in none of them is Fixed: it has
    // pockets but no fills.
    m.shape = kinds.trays.contains(tag)   ? Shape::Tray
              : kinds.tubes.contains(tag) ? Shape::Tubes
              : kinds.reels.contains(tag) ? Shape::Reel
                                          : Shape::Fixed;
    m.output = kinds.outputs.contains(tag);
    m.useCap = section.value(QStringLiteral("useCap")).toBool(true);
    m.ioCap = section.value(QStringLiteral("ioCap")).toInt();
    // A pocket with no whole payload id reads as free.
    const auto partAt = [&section](const QString &key) {
        return whole(section.value(key).toObject().value(payloadKey)).value_or(Holder::Free);
    };
    // An entry that is absent, such as one past the end of the list, gives a count and a capacity
    // of 0.
    const auto fillOf = [](const QJsonValue &entry) {
        return Fill{entry.toObject().value(QStringLiteral("count")).toInt(),
                    entry.toObject().value(QStringLiteral("cap")).toInt()};
    };
    switch (m.shape) {
    case Shape::Tray: {
        const QJsonArray cells = section.value(QStringLiteral("cells")).toArray();
        const QJsonArray size = section.value(QStringLiteral("RowsAndColumns")).toArray();
        int rows = size.at(0).toInt();
        int columns = size.at(1).toInt();
        m.dir = section.value(QStringLiteral("Dir")).toInt(4);
        // A section read without its size (a part of one) is one row of its map.
        if (qsizetype(rows) * columns != cells.size()) {
            // With five cells and no size, 0 x 0 does not match 5, so the tray becomes 1 x 5. A
            // size with an empty map becomes 0 x 0.
            rows = cells.isEmpty() ? 0 : 1;
            columns = int(cells.size());
        }
        rebuild(m, rows, columns);
        // The map lists parts in pick order while the pockets stand row-major, so entry i of the
        // map belongs to pocket order.at(i).
        const QList<int> order = Tray::pickOrder(rows, columns, m.dir);
        for (qsizetype i = 0; i < order.size(); ++i)
            m.pockets[order.at(i)].part = whole(cells.at(i)).value_or(Holder::Free);
        break;
    }
    case Shape::Tubes: {
        // The number of "Cell" keys is only the fallback for a section without a whole cellNo.
        int inUse = 0;
        for (auto it = section.begin(); it != section.end(); ++it)
            inUse += it.key().startsWith(QStringLiteral("Cell")) ? 1 : 0;
        inUse = whole(section.value(QStringLiteral("cellNo"))).value_or(inUse);
        const QJsonArray tubes = section.value(QStringLiteral("tubes")).toArray();
        // Every mouth gets a pocket and a fill at the same index, in use or not, so raising cellNo
        // later only has to switch a pocket on. The section's values serve the mouths in use; the
        // others take their part and fill from unseen.
        for (int i = 0; i < TubeFeeder::mouthCount; ++i) {
            const QString key = QStringLiteral("Cell%1").arg(i);
            const bool used = i < inUse;
            m.pockets.append({QStringLiteral("%1::%2").arg(tag, key), key,
                              used ? partAt(key) : unseen.mouths.value(tag).value(i, Holder::Free), used});
            m.fills.append(used ? fillOf(tubes.at(i)) : unseen.tubes.value(tag).value(i));
        }
        break;
    }
    case Shape::Reel:
    case Shape::Fixed:
        // Only entries carrying a payload id are pockets; this leaves out settings and lists,
        // which stand in the same section.
        for (auto it = section.begin(); it != section.end(); ++it)
            if (it.value().toObject().contains(payloadKey))
                m.pockets.append({QStringLiteral("%1::%2").arg(tag, it.key()), it.key(), partAt(it.key())});
        // A reel medium has a single fill, shared by all its pockets.
        if (m.shape == Shape::Reel)
            m.fills.append(fillOf(section.value(QStringLiteral("reels")).toArray().at(0)));
        break;
    }
    // fillCauses and fillsGiven run parallel to fills and are indexed with it, so they must have
    // its length before apply() runs.
    for (qsizetype i = 0; i < m.fills.size(); ++i)
        m.fillCauses.append(QString());
    m.fillsGiven.fill(false, m.fills.size());
    return m;
}

// A tray's keys: its size, its map, its order and its turn, besides every medium's.
bool takes(const Medium &m, const QString &key)
{
    static const QStringList common{QStringLiteral("pickAngle"), QStringLiteral("placeAngle"),
                                    QStringLiteral("useCap"), QStringLiteral("isUsed")};
    static const QStringList tray{QStringLiteral("RowsAndColumns"), QStringLiteral("cells"),
                                  QStringLiteral("Dir"), QStringLiteral("IsCurrent")};
    static const QStringList tubes{QStringLiteral("cellNo"), QStringLiteral("ioCap"),
                                   QStringLiteral("tubes")};
    static const QStringList reels{QStringLiteral("ioCap"), QStringLiteral("reels")};
    // Some keys accepted here, such as the angles, isUsed and IsCurrent, have no field that
    // apply() sets; a changed value shows only in touchedCause.
    return common.contains(key) || (m.shape == Shape::Tray && tray.contains(key)) ||
           (m.shape == Shape::Tubes && tubes.contains(key)) ||
           (m.shape == Shape::Reel && reels.contains(key));
}

// A count and a capacity given together (the loaders keep both when either is missing).
QString takeFill(Medium &m, qsizetype i, const QJsonValue &entry, const QString &path)
{
    // Returns a refusal, or an empty string when the entry was taken or changes nothing. With a
    // fill of 40 of 100 and an ioCap of 100, posting 40 and 100 changes nothing, 41 and 100 is
    // taken with the cause ".count", and 40 and 120 is refused.
    const std::optional<int> count = whole(entry.toObject().value(QStringLiteral("count")));
    const std::optional<int> cap = whole(entry.toObject().value(QStringLiteral("cap")));
    if (!count || !cap)
        return named(QStringLiteral("bad count"), path, QStringLiteral("count and cap together"));
    // The machine's own count and capacity, read back with the rest of a section, are
    // no count given: a part posted with them counts as a place does.
    const bool counted = *count != m.fills.at(i).count;
    if (!counted && *cap == m.fills.at(i).cap)
        return {};
    // A tube or reel holds no more than its medium's capacity, which the window shows as
    // the capacity of every one of them: a capacity of its own above it would be counted
    // to but never shown or set again.
    if (*cap != m.fills.at(i).cap && *cap > m.ioCap)
        return named(QStringLiteral("bad count"), path + QStringLiteral(".cap"),
                     QStringLiteral("%1 is more than the capacity of %2 (ioCap %3)")
                         .arg(*cap)
                         .arg(m.tag)
                         .arg(m.ioCap));
    // Changed, the count is the body's own: no part posted counts into it.
    m.fillsGiven[i] = true;
    m.fills[i] = {*count, *cap};
    // When both values change, the cause names the count.
    m.fillCauses[i] = path + (counted ? QStringLiteral(".count") : QStringLiteral(".cap"));
    return {};
}

// Applies one medium's posted section as its loaders do; the refusal of a key they would
// not take, empty when every key was taken.
QString apply(Medium &m, const QJsonObject &posted, const QJsonObject &held)
{
    // The steps below build on one another: the capacity comes before the fills judged against it,
    // the direction and size before the map, and the number of tubes before the entries that need
    // a tube in use. A refusal can leave m partly changed, so the caller must not use it then.
    const QString at = m.tag + u'.';
    const auto isPocketKey = [&m](const QString &key) {
        if (m.shape == Shape::Tray)
            return false;
        // Any "Cell" key passes as a pocket key, even without such a pocket, so that it is refused
        // further down as a pocket not in use and not as an unknown key. A tray has no pocket
        // keys, since its parts come in its map.
        if (key.startsWith(QStringLiteral("Cell")))
            return true;
        return std::any_of(m.pockets.cbegin(), m.pockets.cend(),
                           [&key](const Pocket &p) { return p.key == key; });
    };
    // All keys are checked before anything is applied. A key the section already holds is let
    // through even if takes() does not list it, so a section read back whole is not refused for
    // it.
    for (auto it = posted.begin(); it != posted.end(); ++it)
        if (!isPocketKey(it.key()) && !takes(m, it.key()) && !held.contains(it.key()))
            return named(QStringLiteral("unknown key"), at + it.key());
    // The first key that changes the medium: a section read back as it is changes
    // nothing, and judges nothing the machine already holds.
    for (auto it = posted.begin(); it != posted.end() && m.touchedCause.isEmpty(); ++it)
        if (it.value() != held.value(it.key()))
            m.touchedCause = at + it.key();
    // A tray always tracks its capacity: its useCap is taken and changes nothing.
    if (const QJsonValue useCap = posted.value(QStringLiteral("useCap")); useCap.isBool()) {
        const bool on = m.shape == Shape::Tray || useCap.toBool();
        // Switching the tracking on replaces a cause found above, even if another key changed
        // first.
        if (on && !m.useCap)
            m.touchedCause = at + QStringLiteral("useCap");
        m.useCap = on;
    }

    const QJsonValue ioCap = posted.value(QStringLiteral("ioCap"));
    if (const std::optional<int> cap = whole(ioCap); cap && *cap != m.ioCap && m.shape != Shape::Tray) {
        // A feeder's capacity reaches all its tubes, those out of use too, before its
        // number of tubes changes.
        for (qsizetype i = 0; i < m.fills.size(); ++i) {
            // This runs before the posted counts are read, so an entry in the same body has the
            // last word. An input reel at 30 of 100 given an ioCap of 200 becomes 200 of 200, and
            // a posted entry of 50 and 200 then sets it to 50 of 200.
            m.fills[i].cap = *cap;
            // An input reel is refilled to its new capacity; an input tube out of use
            // keeps no more than it.
            if (m.shape == Shape::Reel && !m.output)
                m.fills[i].count = *cap;
            else if (m.shape == Shape::Tubes && !m.output && !m.pockets.at(i).inUse)
                m.fills[i].count = std::min(m.fills.at(i).count, *cap);
            m.fillCauses[i] = at + QStringLiteral("ioCap");
        }
        // takeFill() compares against this new value: raising ioCap from 100 to 200 lets the same
        // body give a tube a capacity of 150.
        m.ioCap = *cap;
    }

    if (m.shape == Shape::Tray) {
        // A new direction alone moves no part between pockets; it changes the order in which a map
        // is read and the paths by which pockets are named.
        if (const std::optional<int> dir = whole(posted.value(QStringLiteral("Dir"))))
            m.dir = *dir;
        if (posted.contains(QStringLiteral("RowsAndColumns"))) {
            const QJsonArray size = posted.value(QStringLiteral("RowsAndColumns")).toArray();
            // Posting a size empties the tray, even when the size is the one it has; parts stand
            // in it afterwards only if the body also brings a map.
            rebuild(m, size.at(0).toInt(), size.at(1).toInt());
            m.shapeCause = at + QStringLiteral("RowsAndColumns");
            for (Pocket &pocket : m.pockets)
                pocket.cause = m.shapeCause;
        }
        if (posted.contains(QStringLiteral("cells"))) {
            const QJsonArray cells = posted.value(QStringLiteral("cells")).toArray();
            // The map must cover the tray exactly, measured against the size just posted or else
            // the size held. This also keeps the indexing by pick order below within both lists.
            if (cells.size() != m.pockets.size())
                return named(QStringLiteral("bad map"), at + QStringLiteral("cells"),
                             QStringLiteral("%1 pockets for a tray of %2 x %3")
                                 .arg(cells.size())
                                 .arg(m.rows)
                                 .arg(m.columns));
            const QList<int> order = Tray::pickOrder(m.rows, m.columns, m.dir);
            for (qsizetype i = 0; i < order.size(); ++i) {
                Pocket &pocket = m.pockets[order.at(i)];
                // An entry that is not a whole number frees the pocket; it does not keep the part
                // that stood there.
                pocket.part = whole(cells.at(i)).value_or(Holder::Free);
                pocket.cause = QStringLiteral("%1cells.%2").arg(at).arg(i);
            }
        }
        return {};
    }

    if (m.shape == Shape::Tubes && posted.contains(QStringLiteral("cellNo"))) {
        // A cellNo that is not a whole number leaves the tubes in use as they are.
        const int wanted = whole(posted.value(QStringLiteral("cellNo"))).value_or(m.inUse());
        if (wanted != m.inUse()) {
            m.shapeCause = at + QStringLiteral("cellNo");
            for (qsizetype i = 0; i < m.pockets.size(); ++i) {
                const bool used = i < wanted;
                if (used == m.pockets.at(i).inUse)
                    continue;
                // Going from 2 to 4 tubes switches on pockets 2 and 3, with the part and fill they
                // already carry, and marks just those two with this cause.
                m.pockets[i].inUse = used;
                m.pockets[i].cause = m.shapeCause;
                // A cause already set by ioCap is kept, as that key changed the fill itself.
                if (used && m.fillCauses.at(i).isEmpty())
                    m.fillCauses[i] = m.shapeCause;
            }
        }
    }
    const QString countKey = m.shape == Shape::Tubes ? QStringLiteral("tubes") : QStringLiteral("reels");
    if (m.shape != Shape::Fixed && posted.contains(countKey)) {
        if (!posted.value(countKey).isArray())
            return named(QStringLiteral("bad count"), at + countKey, QStringLiteral("a list of counts"));
        const QJsonArray list = posted.value(countKey).toArray();
        const QJsonArray heldList = held.value(countKey).toArray();
        // A list shorter than the fills leaves the remaining ones unchanged.
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString path = QStringLiteral("%1%2.%3").arg(at, countKey).arg(i);
            // A section read back as the machine answered it, the number of tubes lowered,
            // still names the tubes taken out of use as they are.
            const bool asHeld = i < heldList.size() && list.at(i) == heldList.at(i);
            if (m.shape == Shape::Tubes && i < m.fills.size() && !m.pockets.at(i).inUse && asHeld)
                continue;
            if (i >= m.fills.size() || (m.shape == Shape::Tubes && !m.pockets.at(i).inUse))
                return named(QStringLiteral("bad count"), path,
                             m.shape == Shape::Tubes ? QStringLiteral("no such tube in use")
                                                     : QStringLiteral("no such reel"));
            if (const QString refused = takeFill(m, i, list.at(i), path); !refused.isEmpty())
                return refused;
        }
    }

    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!isPocketKey(it.key()))
            continue;
        const QString path = at + it.key();
        if (!it.value().isObject())
            return named(QStringLiteral("bad pocket"), path,
                         QStringLiteral(R"(an object such as {"payloadId":7})"));
        // Only a pocket in use matches, so a tube switched off by this body's cellNo is not found
        // here.
        const auto pocket = std::find_if(m.pockets.begin(), m.pockets.end(),
                                         [&it](const Pocket &p) { return p.key == it.key() && p.inUse; });
        // A pocket out of use may still be named as long as its entry equals the held one; any
        // difference is refused below.
        if (pocket == m.pockets.end() && it.value() == held.value(it.key()))
            continue;
        if (pocket == m.pockets.end())
            return named(QStringLiteral("bad pocket"), path, QStringLiteral("no such pocket in use"));
        const QJsonObject entry = it.value().toObject();
        const QJsonObject heldEntry = held.value(it.key()).toObject();
        for (auto key = entry.begin(); key != entry.end(); ++key)
            if (key.key() != payloadKey && key.key() != QLatin1String("ord") &&
                key.key() != QLatin1String("isUsed") && !heldEntry.contains(key.key()))
                return named(QStringLiteral("unknown key"), path + u'.' + key.key());
        // A payload id that is missing or not whole leaves the part as it is. The cause is set
        // even when the posted part equals the held one, so a cause alone does not prove a change.
        if (const std::optional<int> part = whole(entry.value(payloadKey))) {
            pocket->part = *part;
            pocket->cause = path + u'.' + payloadKey;
        }
    }
    return {};
}

// A part posted into an output's pocket counts into it, and one posted out of it counts
// out, as places and picks do, unless the body sets that count itself; also while the
// output does not track its capacity, so that switching the tracking on again finds every
// posted part counted (a part posted uncounted into a full tube would stand beyond it).
void countPostedParts(Medium &after, const Medium &before, QJsonObject &counts)
{
    // Trays and fixed media are left out: the first keep their parts in a map, the second have no
    // fill to count into.
    if (!after.output || after.shape == Shape::Fixed || after.shape == Shape::Tray)
        return;
    bool counted = false;
    for (qsizetype i = 0; i < after.pockets.size(); ++i) {
        const Pocket &pocket = after.pockets.at(i);
        // Only a pocket whose own payload id was posted has this cause. One brought into use by
        // cellNo carries the cause of that key and is passed over, so the part already in it is
        // not counted again.
        if (!pocket.inUse || pocket.cause != after.pathOf(i))
            continue;
        const int was = i < before.pockets.size() ? before.pockets.at(i).part : Holder::Free;
        // The change is 1 for a part put into a free pocket, -1 for one taken out and 0 when one
        // part replaces another.
        const int change = int(isPart(pocket.part)) - int(isPart(was));
        // Each tube has its own fill, while all pockets of a reel share fill 0: two parts posted
        // into free pockets take a reel from 12 to 14.
        const qsizetype fill = after.shape == Shape::Tubes ? i : 0;
        if (change == 0 || fill >= after.fills.size() || after.fillsGiven.at(fill))
            continue;
        after.fills[fill].count += change;
        after.fillCauses[fill] = after.pathOf(i);
        counted = true;
    }
    if (!counted)
        return;
    QJsonArray list;
    if (after.shape == Shape::Tubes) {
        // The list holds every tube in use, not just the recounted ones, because it replaces the
        // whole list in the body. Tubes in use are the first ones, so the index serves for both.
        for (qsizetype i = 0; i < after.inUse(); ++i)
            list.append(QJsonObject{{QStringLiteral("count"), after.fills.at(i).count},
                                    {QStringLiteral("cap"), after.fills.at(i).cap}});
        counts.insert(after.tag, QJsonObject{{QStringLiteral("tubes"), list}});
    } else {
        list.append(QJsonObject{{QStringLiteral("idx"), 0},
                                {QStringLiteral("count"), after.fills.at(0).count},
                                {QStringLiteral("cap"), after.fills.at(0).cap}});
        counts.insert(after.tag, QJsonObject{{QStringLiteral("reels"), list}});
    }
}

} // namespace

namespace MediaCopy {

int Medium::inUse() const
{
    return int(std::count_if(pockets.cbegin(), pockets.cend(), [](const Pocket &p) { return p.inUse; }));
}

// Gives the path by which a body names pocket i. For pockets outside trays it must match the cause
// apply() writes for a posted payload id, since countPostedParts() compares the two; if they
// differed, no posted part would be counted.
QString Medium::pathOf(qsizetype i) const
{
    if (shape != Shape::Tray)
        return QStringLiteral("%1.%2.%3").arg(tag, pockets.at(i).key, payloadKey);
    const QList<int> order = Tray::pickOrder(rows, columns, dir);
    return QStringLiteral("%1.cells.%2").arg(tag).arg(order.indexOf(int(i)));
}

// Gives the same paths as pathOf(), indexed like pockets, but works out a tray's pick order once
// instead of once for each pocket.
QStringList Medium::paths() const
{
    QStringList out;
    out.reserve(pockets.size());
    if (shape != Shape::Tray) {
        for (qsizetype i = 0; i < pockets.size(); ++i)
            out << pathOf(i);
        return out;
    }
    // A map's pockets by their place in its order, found once for them all.
    const QList<int> order = Tray::pickOrder(rows, columns, dir);
    out.resize(pockets.size());
    // The order is walked by place and written by pocket index, which inverts it without a search
    // for each pocket.
    for (qsizetype at = 0; at < order.size(); ++at)
        out[order.at(at)] = QStringLiteral("%1.cells.%2").arg(tag).arg(at);
    return out;
}

// The argument hides the member of the same name, so the comparison is with the tag asked for. The
// result points into pockets, must not outlive a change of that list, and is null when no pocket
// has the tag.
const Pocket *Medium::pocket(const QString &tag) const
{
    for (const Pocket &p : pockets)
        if (p.tag == tag)
            return &p;
    return nullptr;
}

// Reads part and fill of every mouth of the tube feeders from the live media, those in use too.
// fromSection() looks only at the mouths beyond the section's number of tubes, by index, so every
// mouth has to be appended in order.
Unseen unseen()
{
    Unseen out;
    for (Io *io : ioList()) {
        const auto *feeder = qobject_cast<TubeFeeder *>(io);
        if (!feeder)
            continue;
        for (int i = 0; i < TubeFeeder::mouthCount; ++i) {
            out.mouths[io->ioTag()] << feeder->cell(i)->payloadId();
            out.tubes[io->ioTag()] << Fill{feeder->tube(i)->count(), feeder->tube(i)->cap()};
        }
    }
    return out;
}

// Sorts the tags of the live media by their class. The order of media is that of ioList(), and
// make() follows it, so it also decides which medium's refusal is reported first.
Kinds machineKinds()
{
    Kinds kinds;
    for (Io *io : ioList()) {
        kinds.media << io->ioTag();
        if (qobject_cast<Tray *>(io))
            kinds.trays << io->ioTag();
        if (qobject_cast<TubeFeeder *>(io))
            kinds.tubes << io->ioTag();
        if (qobject_cast<ReelMedium *>(io))
            kinds.reels << io->ioTag();
        if (qobject_cast<TubeOut *>(io) || qobject_cast<ReelOut *>(io))
            kinds.outputs << io->ioTag();
    }
    return kinds;
}

// Media named in neither object are skipped, and one named only in the body starts from an empty
// section. Tags in the body that are not in kinds.media are not looked at here.
Copy make(const QJsonObject &body, const QJsonObject &current, const Kinds &kinds, const Unseen &unseen)
{
    Copy copy;
    for (const QString &tag : kinds.media) {
        if (!current.contains(tag) && !body.contains(tag))
            continue;
        const QJsonObject held = current.value(tag).toObject();
        const Medium before = fromSection(tag, held, kinds, unseen);
        Medium after = before;
        if (body.contains(tag))
            copy.refusal = apply(after, body.value(tag).toObject(), held);
        // On a refusal the copy holds only the media handled before this one, so a caller has to
        // look at refusal before using the lists.
        if (!copy.refusal.isEmpty())
            return copy;
        countPostedParts(after, before, copy.counts);
        copy.before << before;
        copy.after << after;
    }
    const QJsonArray heldNow = current.value(parcelsSection).toObject().value(heldKey).toArray();
    for (const QJsonValue tag : heldNow)
        copy.heldBefore << tag.toString();
    // Without a posted list the held pockets stay as they are. A posted list replaces them as a
    // whole and is not merged, so an empty one leaves none held.
    copy.heldAfter = copy.heldBefore;
    const QJsonObject parcels = body.value(parcelsSection).toObject();
    if (parcels.contains(heldKey)) {
        const QString path = QStringLiteral("%1.%2").arg(parcelsSection, heldKey);
        const QJsonValue posted = parcels.value(heldKey);
        if (!posted.isArray()) {
            copy.refusal =
                named(QStringLiteral("bad held pocket"), path, QStringLiteral("a list of pockets' tags"));
            return copy;
        }
        copy.heldPosted = true;
        copy.heldAfter.clear();
        const QJsonArray tags = posted.toArray();
        for (qsizetype i = 0; i < tags.size(); ++i) {
            if (!tags.at(i).isString()) {
                copy.refusal =
                    named(QStringLiteral("bad held pocket"), QStringLiteral("%1.%2").arg(path).arg(i),
                          QStringLiteral("a pocket's tag"));
                return copy;
            }
            copy.heldAfter << tags.at(i).toString();
        }
    }
    return copy;
}

// Maps each pocket in use to its part by its path in a body. A tray's path holds the place in pick
// order, so under another Dir the same path can stand for a different pocket.
QMap<QString, int> pocketsOf(const QList<Medium> &media)
{
    QMap<QString, int> out;
    for (const Medium &m : media) {
        const QStringList paths = m.paths();
        for (qsizetype i = 0; i < m.pockets.size(); ++i)
            if (m.pockets.at(i).inUse)
                out.insert(paths.at(i), m.pockets.at(i).part);
    }
    return out;
}

// Merges the recounted lists into a copy of the body. A "tubes" or "reels" list there is replaced
// whole; counts the body gave itself survive, because the new list was built from the fills that
// had already taken them. Other keys of the section stay, and a body without recounted media comes
// back unchanged.
QJsonObject withCounts(QJsonObject body, const Copy &copy)
{
    for (auto it = copy.counts.begin(); it != copy.counts.end(); ++it) {
        QJsonObject section = body.value(it.key()).toObject();
        const QJsonObject counts = it.value().toObject();
        for (auto count = counts.begin(); count != counts.end(); ++count)
            section.insert(count.key(), count.value());
        body.insert(it.key(), section);
    }
    return body;
}

} // namespace MediaCopy
