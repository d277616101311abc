/*
 * Judges a JSON body of media settings against the machine's present state and words a refusal for
 * the operator. The state is read once into a Machine; judge then builds a copy of the media with
 * the body applied and looks for the first rule it breaks, giving a Verdict of copy and breach.
 * operatorRefusal turns that breach into a translated sentence, and for a refused number of tubes
 * it repeats the judgement on altered bodies to find the least that would do. labelChanges goes
 * the other way and picks out of a label the settings that can form such a body.
 */
#include "MediaGate.h"

#include "core/JsonNumber.h"
#include "core/MachineSnapshot.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/Reel.h"
#include "media/ReelMedium.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"
#include "records/HolderCheckpoint.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <optional>

namespace {

using MediaCopy::Breach;
using Rule = Breach::Rule;

// What the judgement reads of the machine, once for every body tried against it.
struct Machine {
    // Snapshot sections by key, only those the body needs; a section that came back empty is left
    // out.
    QJsonObject current;
    SnapshotParts::Holders where;
    MediaCopy::Unseen unseen;
};

// The holders are read first because sectionsOf needs them to tell which sections beyond the
// body's own must be read.
Machine machineFor(const QJsonObject &body)
{
    Machine machine;
    machine.where = SnapshotParts::machineHolders();
    MachineSnapshot &snapshot = MachineSnapshot::get();
    for (const QString &key : MediaGate::sectionsOf(body, MachineSnapshot::keys(), machine.where))
        if (const QJsonObject part = snapshot.section(key); !part.isEmpty())
            machine.current.insert(key, part);
    // With no current section there is nothing to compare with, so unseen keeps its default value.
    if (!machine.current.isEmpty())
        machine.unseen = MediaCopy::unseen();
    return machine;
}

MediaGate::Verdict judged(const QJsonObject &body, const Machine &machine)
{
    return MediaGate::judge(body, machine.current, machine.where, machine.unseen);
}

// Gives the first medium with this tag, or null for an unknown one; callers must allow for null.
Io *mediumTagged(const QString &tag)
{
    for (Io *io : ioList())
        if (io->ioTag() == tag)
            return io;
    return nullptr;
}

// An unknown tag is returned as it is, so a sentence still names something.
QString mediumName(const QString &tag)
{
    const Io *io = mediumTagged(tag);
    return io ? io->ioName() : tag;
}

// What the screen calls a pocket, a tube or a reel the copy names by its tag.
QString holderName(const QString &tag)
{
    // The part before the first "::" names the medium, the rest the holder within it:
    // "TubeOut::Tube3" splits into "TubeOut" and "Tube3". A null io fails both casts below and
    // ends at screenName.
    Io *io = mediumTagged(tag.section(QStringLiteral("::"), 0, 0));
    const QString own = tag.section(QStringLiteral("::"), 1);
    // Reads the number behind a prefix: "Tube3" with "Tube" gives 3, while "Tube" alone or "Tubes"
    // gives nothing. A minus sign is accepted by toInt, so callers that index with the result must
    // check both ends of the range.
    const auto index = [&own](const char *prefix) -> std::optional<int> {
        if (!own.startsWith(QLatin1String(prefix)))
            return std::nullopt;
        bool ok = false;
        const int i = own.mid(qsizetype(qstrlen(prefix))).toInt(&ok);
        return ok ? std::optional<int>(i) : std::nullopt;
    };
    if (const auto *feeder = qobject_cast<const TubeFeeder *>(io)) {
        // A mouth out of use is not among the feeder's cells the checkpoint looks at.
        if (const std::optional<int> i = index("Tube"); i && *i >= 0 && *i < TubeFeeder::mouthCount)
            return feeder->tube(*i)->tubeLongName();
        if (const std::optional<int> i = index("Cell"); i && *i >= 0 && *i < TubeFeeder::mouthCount)
            return feeder->cell(*i)->cellLongName();
    }
    // The medium has a single reel, so the number only has to be there; its value is not used.
    if (const auto *reel = qobject_cast<const ReelMedium *>(io); reel && index("Reel"))
        return reel->reel()->reelLongName();
    return HolderCheckpoint::screenName(tag);
}

// The operator's name of the field a key path sets: "TubeOut Capacity".
QString fieldName(const QString &cause)
{
    // Only the first two parts of the path count: "TubeOut.ioCap" gives the tag "TubeOut" and the
    // key "ioCap". A path that starts with no known tag is returned whole, and a key not listed
    // below gives the medium's name alone.
    const QString tag = cause.section(u'.', 0, 0);
    const QString key = cause.section(u'.', 1, 1);
    if (!mediumTagged(tag))
        return cause;
    const QString medium = mediumName(tag);
    if (key == QLatin1String("cellNo"))
        return QCoreApplication::translate("MediaGate", "%1 Cell Number").arg(medium);
    if (key == QLatin1String("ioCap"))
        return QCoreApplication::translate("MediaGate", "%1 Capacity").arg(medium);
    if (key == QLatin1String("useCap"))
        return QCoreApplication::translate("MediaGate", "%1 Use").arg(medium);
    if (key == QLatin1String("RowsAndColumns"))
        return QCoreApplication::translate("MediaGate", "%1 Rows and Columns").arg(medium);
    return medium;
}

// The sentences a tube feeder's own setters say are said alike, with one translation.
// least: for a number of tubes refused, the least the rule takes (the breach is then the
// one at the mouth below it); 0 otherwise.
QString operatorText(const Breach &b, int least)
{
    // field names the setting at fault, medium the device it belongs to and holder the pocket,
    // tube or reel in the way. Chained arg calls fill the lowest-numbered marker left, so their
    // order below must follow the numbers in the text, also when a sentence changes.
    const QString field = fieldName(b.cause);
    const QString medium = mediumName(b.cause.section(u'.', 0, 0));
    const QString holder = holderName(b.holder);
    switch (b.rule) {
    case Rule::None:
        return {};
    case Rule::Held:
        if (least > 0)
            return QCoreApplication::translate(
                       "TubeFeeder",
                       "%1 Cell Number: at least %2 while %3 is held; release it or reset %1 first")
                .arg(medium)
                .arg(least)
                .arg(holder);
        return QCoreApplication::translate("MediaGate", "%1: %2 is held; release it or reset %3 first")
            .arg(field, holder, medium);
    case Rule::Dropped: {
        // The short form names just the first part, so it needs a list that is not empty;
        // otherwise the general sentence is used.
        if (least > 0 && !b.parts.isEmpty())
            return QCoreApplication::translate("TubeFeeder",
                                               "%1 Cell Number: at least %2 while part %3 is in %4")
                .arg(medium)
                .arg(least)
                .arg(b.parts.first())
                .arg(holder);
        // All part ids are listed here, so parts 4 and 7 read "4, 7".
        QStringList ids;
        for (const int id : b.parts)
            ids << QString::number(id);
        return QCoreApplication::translate(
                   "MediaGate",
                   "%1: the recorded parts %2 in %3 would be dropped; take them out or reset %3 first")
            .arg(field, ids.join(QStringLiteral(", ")), medium);
    }
    case Rule::Uncounted:
        if (least > 0)
            return QCoreApplication::translate(
                       "TubeFeeder",
                       "%1 Cell Number: at least %2 while %3 holds placed parts (count %4); reset %1 first")
                .arg(medium)
                .arg(least)
                .arg(holder)
                .arg(b.count);
        return QCoreApplication::translate("MediaGate",
                                           "%1: %2 holds placed parts (count %3); reset %4 first")
            .arg(field, holder)
            .arg(b.count)
            .arg(medium);
    case Rule::BeyondCap:
        // A refused capacity names leastHolder, the holder that sets the least capacity, rather
        // than the holder of the breach. Both sentences number their markers alike, so one chain
        // of arg calls serves either; they differ for output media only in wording.
        if (b.cause.endsWith(QLatin1String(".ioCap")))
            return (b.output ? QCoreApplication::translate(
                                   "TubeFeeder",
                                   "%1 Capacity: at least %2 while %3 holds %2 placed parts; reset %1 first")
                             : QCoreApplication::translate(
                                   "MediaGate", "%1 Capacity: at least %2 while %3 holds %2 parts"))
                .arg(medium)
                .arg(b.least)
                .arg(holderName(b.leastHolder));
        return QCoreApplication::translate("MediaGate",
                                           "%1: %2 would hold %3 parts, more than its capacity %4")
            .arg(field, holder)
            .arg(b.count)
            .arg(b.cap);
    case Rule::BelowStanding:
        return QCoreApplication::translate(
                   "MediaGate", "%1: %2 would count %3 parts while its pockets hold %4; reset %5 first")
            .arg(field, holder)
            .arg(b.count)
            .arg(b.standing)
            .arg(medium);
    case Rule::Other:
        break;
    }
    // Reached by Rule::Other, whose text is already a sentence, such as the copy's own refusal; it
    // is passed on untranslated.
    return QCoreApplication::translate("MediaGate", "%1 refused: %2").arg(field, b.text);
}

} // namespace

namespace MediaGate {

// Lists the body's known keys first, then the further sections the parts in it call for, each key
// once. "~" is never taken from the body's keys, even if it is among the known ones.
QStringList sectionsOf(const QJsonObject &body, const QStringList &known, const SnapshotParts::Holders &where)
{
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        if (it.key() != QLatin1String("~") && known.contains(it.key()))
            keys << it.key();
    for (const QString &key : SnapshotParts::sectionsToRead(body, known, where))
        if (!keys.contains(key))
            keys << key;
    return keys;
}

// Works only from its arguments and machineKinds, so the same machine state can be used for
// several bodies. The checks run from the most basic on, and the first breach found is the one
// reported.
Verdict judge(const QJsonObject &body, const QJsonObject &current, const SnapshotParts::Holders &where,
              const MediaCopy::Unseen &unseen)
{
    Verdict verdict;
    verdict.copy = MediaCopy::make(body, current, MediaCopy::machineKinds(), unseen);
    // A copy that could not be made cannot be checked against the rules, so its refusal becomes
    // the breach at once.
    if (!verdict.copy.refusal.isEmpty()) {
        verdict.breach.rule = Rule::Other;
        verdict.breach.text = verdict.copy.refusal;
        return verdict;
    }
    // A part that would name no parcel, stand in two places (the check of the loaded
    // machine would keep one and free the other) or be dropped from its pocket.
    verdict.breach = SnapshotParts::firstMisplacement(body, current, where, verdict.copy);
    // The capacity and holding rules are asked only when no part is misplaced, so they never
    // replace a misplacement.
    if (verdict.breach.rule == Rule::None)
        verdict.breach = MediaCopy::firstBreach(verdict.copy);
    return verdict;
}

Verdict judgeHere(const QJsonObject &body)
{
    return judged(body, machineFor(body));
}

// Returns an empty string when the body breaks no rule.
QString operatorRefusal(const QJsonObject &body)
{
    // Read once and used for every body tried below, so all the tries are judged against the same
    // state. They keep the keys of the original body, so the sections read for it serve them too.
    const Machine machine = machineFor(body);
    const Verdict verdict = judged(body, machine);
    const Breach &breach = verdict.breach;
    if (breach.rule == Rule::None)
        return {};
    // Fewer tubes refused: the operator is told the fewest the feeder can work, found by
    // the same rule one more tube at a time, and what keeps the mouth below it in use.
    const QString tag = breach.cause.section(u'.', 0, 0);
    const QJsonObject section = body.value(tag).toObject();
    const std::optional<int> wanted =
        jsonWholeIn(section.value(QStringLiteral("cellNo")), 1, TubeFeeder::mouthCount);
    const auto before = std::find_if(verdict.copy.before.cbegin(), verdict.copy.before.cend(),
                                     [&tag](const MediaCopy::Medium &m) { return m.tag == tag; });
    // The search makes sense only for a cellNo that was refused, is a whole number in range and is
    // lower than the tubes now in use. Anything else gets the general sentence, marked by a least
    // of 0.
    if (breach.cause != tag + QStringLiteral(".cellNo") || !wanted || before == verdict.copy.before.cend() ||
        *wanted >= before->inUse())
        return operatorText(breach, 0);
    // With 4 tubes in use and 1 asked for, 2 and 3 are tried. If 2 is refused and 3 is not, least
    // is 3 and below holds the breach at 2. If both are refused, least ends at 4, the number in
    // use, which is not tried itself.
    Breach below = breach;
    int least = *wanted + 1;
    for (; least < before->inUse(); ++least) {
        // Each try changes cellNo alone and keeps the body's other changes, so the least number
        // found fits the request as a whole.
        QJsonObject tried = body;
        QJsonObject fewer = section;
        fewer.insert(QStringLiteral("cellNo"), least);
        tried.insert(tag, fewer);
        const Breach next = judged(tried, machine).breach;
        // A breach with another cause ends the search as well: it is not the number of tubes that
        // stands in the way any more.
        if (next.cause != breach.cause)
            break;
        below = next;
    }
    return operatorText(below, least);
}

// Builds a body of sections by medium tag, holding only values of the right type and range; a
// value that does not fit is left out rather than refused. Media the label does not describe with
// an object are skipped, so the result may be empty.
QJsonObject labelChanges(const QJsonObject &label)
{
    QJsonObject body;
    for (Io *io : ioList()) {
        const QJsonValue value = label.value(io->ioTag());
        if (!value.isObject())
            continue;
        const QJsonObject section = value.toObject();
        QJsonObject changes;
        if (const QJsonValue useCap = section.value(QStringLiteral("useCap")); useCap.isBool())
            changes.insert(QStringLiteral("useCap"), useCap);
        if (const auto *tray = qobject_cast<const Tray *>(io)) {
            // Read as the loader reads it: a side it does not take keeps the tray's own.
            const QSize size = tray->sizeFrom(section.value(QStringLiteral("RowsAndColumns")));
            // Written only when it differs from the tray's size, and with the rows first: a size
            // 10 wide and 4 high becomes [4, 10].
            if (size != tray->traySize())
                changes.insert(QStringLiteral("RowsAndColumns"), QJsonArray{size.height(), size.width()});
        }
        // Capacity and number of tubes are taken whenever they are in range, even if equal to the
        // present ones. A capacity may be 0, but a feeder's cellNo starts at 1.
        if (qobject_cast<const TubeFeeder *>(io) || qobject_cast<const ReelMedium *>(io))
            if (const std::optional<int> cap =
                    jsonWholeIn(section.value(QStringLiteral("ioCap")), 0, Io::maxCap))
                changes.insert(QStringLiteral("ioCap"), *cap);
        if (qobject_cast<const TubeFeeder *>(io))
            if (const std::optional<int> no =
                    jsonWholeIn(section.value(QStringLiteral("cellNo")), 1, TubeFeeder::mouthCount))
                changes.insert(QStringLiteral("cellNo"), *no);
        // A medium with nothing to set gets no section, so the body names only media it has a
        // value for.
        if (!changes.isEmpty())
            body.insert(io->ioTag(), changes);
    }
    return body;
}

} // namespace MediaGate
