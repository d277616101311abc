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

namespace {

std::optional<int> wholeIn(const QJsonValue &value, int min, int max, const QString &what)
{
    const double d = value.toDouble(std::nan(""));
    if (value.isDouble() && std::isfinite(d) && d == std::trunc(d) && d >= min && d <= max)
        return int(d);
    qCWarning(lcX).noquote() << what << "kept: not a whole number in" << min << ".." << max << ":"
                             << outsideText(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return std::nullopt;
}

} // namespace

namespace PocketParts {

void store(const QList<Cell *> &pockets, QJsonObject &section)
{
    for (const Cell *cell : pockets) {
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
        if (id.isUndefined())
            continue;
        if (const std::optional<int> part =
                wholeIn(id, Holder::Free, INT_MAX, cell->cellLongTag() + QStringLiteral(" payloadId")))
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

void setFillCounts(Io *io, const QJsonArray &counts)
{
    if (auto *reel = qobject_cast<ReelMedium *>(io)) {
        if (counts.size() != 1)
            return;
        if (const std::optional<int> count = wholeIn(counts.at(0), 0, reel->reel()->cap(),
                                                     reel->reel()->reelLongTag() + QStringLiteral(" count")))
            reel->setFillCount(*count);
    } else if (auto *feeder = qobject_cast<TubeFeeder *>(io)) {
        const QList<Tube *> inUse = feeder->tubes();
        if (counts.size() != inUse.size())
            return;
        QList<int> taken;
        for (qsizetype i = 0; i < inUse.size(); ++i)
            taken << wholeIn(counts.at(i), 0, inUse.at(i)->cap(),
                             inUse.at(i)->tubeLongTag() + QStringLiteral(" count"))
                         .value_or(inUse.at(i)->count());
        feeder->setFillCounts(taken);
    }
}

} // namespace PocketParts
