/*
 * Moves the parts in pockets and the fill counts between live media and JSON. Pocket entries are
 * found by cellShortTag, so their order is free, whereas counts and capacities are bare arrays
 * paired with reels or tubes by position alone. A qobject_cast tells the two kinds of counted
 * medium apart; any other gives empty arrays and is left untouched when they come back. Values
 * read in go through loadedWhole, whose empty result means that the present value stays.
 */
#include "PocketParts.h"

#include "Cell.h"
#include "Reel.h"
#include "ReelMedium.h"
#include "Tube.h"
#include "TubeFeeder.h"
#include "core/Ex.h"

#include <QJsonDocument>

#include <climits>
#include <cmath>
#include <optional>

namespace PocketParts {

void store(const QList<Cell *> &pockets, QJsonObject &section)
{
    for (const Cell *cell : pockets) {
        // Begins with the entry the section already has for this pocket, so its other keys
        // survive.
        QJsonObject entry = section.value(cell->cellShortTag()).toObject();
        entry[QStringLiteral("payloadId")] = cell->payloadId();
        section[cell->cellShortTag()] = entry;
    }
}

void load(const QList<Cell *> &pockets, const QJsonObject &section)
{
    for (Cell *cell : pockets) {
        const QJsonValue id =
            section.value(cell->cellShortTag()).toObject().value(QStringLiteral("payloadId"));
        // Covers a missing entry as well as a missing key, since toObject() makes an empty object
        // of an undefined value.
        if (id.isUndefined())
            continue;
        if (const std::optional<int> part =
                loadedWhole(id, Holder::Free, INT_MAX, cell->cellLongTag() + QStringLiteral(" payloadId")))
            cell->setPayloadId(*part);
    }
}

QJsonArray fillCounts(Io *io)
{
    if (const auto *reel = qobject_cast<const ReelMedium *>(io))
        return {reel->reel()->count()};
    QJsonArray counts;
    if (const auto *feeder = qobject_cast<const TubeFeeder *>(io))
        for (const Tube *tube : feeder->tubes())
            counts.append(tube->count());
    return counts;
}

QJsonArray fillCaps(Io *io)
{
    if (const auto *reel = qobject_cast<const ReelMedium *>(io))
        return {reel->reel()->cap()};
    QJsonArray caps;
    if (const auto *feeder = qobject_cast<const TubeFeeder *>(io))
        for (const Tube *tube : feeder->tubes())
            caps.append(tube->cap());
    return caps;
}

void setFillCounts(Io *io, const QJsonArray &counts, const QJsonArray &caps)
{
    const bool withCaps = caps.size() == counts.size();
    if (auto *reel = qobject_cast<ReelMedium *>(io)) {
        if (counts.size() != 1)
            return;
        if (withCaps)
            if (const std::optional<int> cap = loadedWhole(
                    caps.at(0), 0, Io::maxCap, reel->reel()->reelLongTag() + QStringLiteral(" cap")))
                reel->reel()->setCap(*cap);
        if (const std::optional<int> count = loadedWhole(
                counts.at(0), 0, Io::maxCap, reel->reel()->reelLongTag() + QStringLiteral(" count")))
            reel->setFillCount(*count);
    } else if (auto *feeder = qobject_cast<TubeFeeder *>(io)) {
        const QList<Tube *> inUse = feeder->tubes();
        // Checked before any capacity is set: three saved counts for four tubes change nothing.
        if (counts.size() != inUse.size())
            return;
        for (qsizetype i = 0; withCaps && i < inUse.size(); ++i)
            if (const std::optional<int> cap = loadedWhole(
                    caps.at(i), 0, Io::maxCap, inUse.at(i)->tubeLongTag() + QStringLiteral(" cap")))
                inUse.at(i)->setCap(*cap);
        // A rejected count is replaced by the tube's own so that positions stay aligned: 5, a bad
        // value and 7 for tubes holding 1, 2 and 3 give 5, 2, 7.
        QList<int> taken;
        for (qsizetype i = 0; i < inUse.size(); ++i)
            taken << loadedWhole(counts.at(i), 0, Io::maxCap,
                                 inUse.at(i)->tubeLongTag() + QStringLiteral(" count"))
                         .value_or(inUse.at(i)->count());
        feeder->setFillCounts(taken);
    }
}

} // namespace PocketParts
