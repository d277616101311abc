/*
 * Judges a finished before-and-after copy and changes nothing in it. The held pockets are looked
 * at first, then the fill counts medium by medium, and the first rule broken ends the search, so a
 * caller learns of one breach at a time. A breach is tied to the body's key path that the copy
 * recorded as its cause. Where no cause is recorded, the body did not bring the state about and
 * nothing is refused for it.
 */
#include "MediaCopy.h"
#include "MediaCopyInternal.h"

// The copy judged: held pockets kept held, fill counts within their capacities and, in an
// output, counting the parts standing in its pockets.

namespace {

using MediaCopy::Fill;
using MediaCopy::Medium;
using MediaCopy::Pocket;
using Shape = Medium::Shape;
using namespace MediaCopy::internal;

// Takes what stands before the first "::", so "TubeOut::Cell1" finds the medium tagged "TubeOut".
// The result points into the list passed in and is good only while that list lives unchanged; null
// when no medium has the tag.
const Medium *mediumOf(const QList<Medium> &media, const QString &pocketTag)
{
    const QString tag = pocketTag.section(QStringLiteral("::"), 0, 0);
    for (const Medium &m : media)
        if (m.tag == tag)
            return &m;
    return nullptr;
}

// The index is the fill's place in the list, counted from 0. Every shape but Tubes gets a Reel
// tag, so this is meant for media that have fills.
QString fillTag(const Medium &m, qsizetype i)
{
    return m.shape == Shape::Tubes ? QStringLiteral("%1::Tube%2").arg(m.tag).arg(i)
                                   : QStringLiteral("%1::Reel%2").arg(m.tag).arg(i);
}

// The least capacity that holds every count of the medium, in use or not.
int leastCap(const Medium &m)
{
    int least = 0;
    for (const Fill &fill : m.fills)
        least = std::max(least, fill.count);
    return least;
}

using MediaCopy::Breach;
using Rule = Breach::Rule;

// Sets Rule::Held; brokenHold changes it to Other for an entry that names a pocket that cannot be
// held.
Breach heldBreach(const QString &cause, const QString &tag, const QString &why)
{
    Breach b;
    b.rule = Rule::Held;
    b.cause = cause;
    b.holder = tag;
    b.text = named(QStringLiteral("bad held pocket"), cause, why);
    return b;
}

// Works in two passes: pockets held before must still be held, then pockets newly listed as held
// must really be unavailable ones in use.
Breach brokenHold(const MediaCopy::Copy &copy)
{
    const QString list = QStringLiteral("%1.%2").arg(parcelsSection, heldKey);
    for (const QString &tag : copy.heldBefore) {
        const Medium *m = mediumOf(copy.after, tag);
        const Pocket *pocket = m ? m->pocket(tag) : nullptr;
        QString cause;
        // The order picks the key to blame: a pocket that is gone or out of use is put down to the
        // shape change, one with another part to the key that gave it, and only a pocket still
        // unavailable to the held list that leaves it out.
        if (!pocket || !pocket->inUse)
            cause = m ? m->shapeCause : QString();
        else if (pocket->part != Holder::Unavailable)
            cause = pocket->cause;
        else if (!copy.heldAfter.contains(tag))
            cause = list;
        // An empty cause means either that the pocket is still held or that no key of the body is
        // known to have changed it.
        if (!cause.isEmpty())
            return heldBreach(cause, tag, QStringLiteral("%1 %2").arg(tag, stillHeld));
    }
    for (qsizetype i = 0; i < copy.heldAfter.size(); ++i) {
        const QString &tag = copy.heldAfter.at(i);
        if (copy.heldBefore.contains(tag))
            continue;
        const Medium *m = mediumOf(copy.after, tag);
        const Pocket *pocket = m ? m->pocket(tag) : nullptr;
        if (!pocket || !pocket->inUse || pocket->part != Holder::Unavailable) {
            // The path ends in the entry's index, so a bad first entry is named
            // "dataParcelsModel.heldPockets.0".
            Breach b = heldBreach(QStringLiteral("%1.%2").arg(list).arg(i), tag,
                                  QStringLiteral("%1 is no unavailable pocket in use").arg(outsideText(tag)));
            b.rule = Rule::Other;
            return b;
        }
    }
    return {};
}

// Both arguments must be the same medium. For tubes, pocket i belongs to fill i, in before as well
// as after, so those lists must run in parallel; fillCauses runs parallel to fills for every
// shape.
Breach brokenCount(const Medium &after, const Medium &before)
{
    Breach b;
    b.output = after.output;
    for (qsizetype i = 0; i < after.fills.size(); ++i) {
        const Fill fill = after.fills.at(i);
        const bool tube = after.shape == Shape::Tubes;
        b.holder = fillTag(after, i);
        b.count = fill.count;
        b.cap = fill.cap;
        // Only an output's tube that this change takes out of use is refused, and only with parts
        // counted. An input's tube, an empty one or one already out of use is skipped, and its
        // count is not judged further.
        if (tube && !after.pockets.at(i).inUse) {
            // A tube taken out of use is no longer counted: the parts in it would be lost.
            if (after.output && before.pockets.at(i).inUse && fill.count > 0) {
                b.rule = Rule::Uncounted;
                b.cause = after.shapeCause;
                b.text =
                    named(QStringLiteral("bad count"), after.shapeCause,
                          QStringLiteral("%1 would leave %2 uncounted").arg(b.holder, partsText(fill.count)));
                return b;
            }
            continue;
        }
        // Every fill of a medium the body touched, whatever key changed it: a count left
        // as it was may break with a capacity, a number of tubes or the use of the
        // capacity posted beside it.
        b.cause = after.fillCauses.at(i).isEmpty() ? after.touchedCause : after.fillCauses.at(i);
        // No cause here means the body left the whole medium alone, so a count that was already
        // off does not refuse an unrelated post.
        if (b.cause.isEmpty())
            continue;
        // Tested first, because a negative count would pass the capacity test below.
        if (fill.count < 0) {
            b.rule = Rule::Other;
            b.text =
                named(QStringLiteral("bad count"), b.cause,
                      QStringLiteral("%1 would hold %2 of %3").arg(b.holder).arg(fill.count).arg(fill.cap));
            return b;
        }
        if (fill.count > fill.cap) {
            // A capacity lowered is told the least it may be: the medium's, all its counts'.
            const bool medium = b.cause.endsWith(QLatin1String(".ioCap"));
            const bool own = b.cause.endsWith(QLatin1String(".cap"));
            b.rule = Rule::BeyondCap;
            // With counts 3 and 5 and an ioCap lowered to 2, the loop stops at the first fill, but
            // the least told is 5 and the holder named for it is the second fill. For a single
            // fill's own cap the least is that fill's count.
            b.least = medium ? leastCap(after) : fill.count;
            b.leastHolder = b.holder;
            for (qsizetype f = 0; medium && f < after.fills.size(); ++f)
                if (after.fills.at(f).count == b.least) {
                    b.leastHolder = fillTag(after, f);
                    break;
                }
            b.text =
                named(QStringLiteral("bad count"), b.cause,
                      QStringLiteral("%1 would hold %2 of %3%4")
                          .arg(b.holder)
                          .arg(fill.count)
                          .arg(fill.cap)
                          .arg(medium || own ? QStringLiteral("; its capacity is at least %1").arg(b.least)
                                             : QString()));
            return b;
        }
        if (!after.output || !after.useCap)
            continue;
        // A tube is compared with its own pocket alone, any other shape with all the medium's
        // pockets in use. Empty and held pockets are negative and do not count.
        int standing = 0;
        for (qsizetype p = 0; p < after.pockets.size(); ++p)
            if ((!tube || p == i) && after.pockets.at(p).inUse && isPart(after.pockets.at(p).part))
                ++standing;
        // Only too low a count breaks the rule: 1 counted with parts 5 and 7 standing is refused,
        // 3 counted is not.
        if (fill.count < standing) {
            b.rule = Rule::BelowStanding;
            b.standing = standing;
            b.text = named(QStringLiteral("bad count"), b.cause,
                           QStringLiteral("%1 counts %2 with %3 standing in its %4")
                               .arg(b.holder)
                               .arg(fill.count)
                               .arg(partsText(standing),
                                    standing == 1 ? QStringLiteral("pocket") : QStringLiteral("pockets")));
            return b;
        }
    }
    return {};
}

} // namespace

namespace MediaCopy {

// Pairs the media by index, so before and after must list the same media in the same order.
// Rule::None in the result is the sign that nothing broke, not an empty holder or cause.
Breach firstBreach(const Copy &copy)
{
    if (Breach held = brokenHold(copy); held.rule != Rule::None)
        return held;
    for (qsizetype i = 0; i < copy.after.size(); ++i)
        if (Breach count = brokenCount(copy.after.at(i), copy.before.at(i)); count.rule != Rule::None)
            return count;
    return {};
}

} // namespace MediaCopy
