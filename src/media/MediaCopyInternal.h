#pragma once

// What the parts of the media copy share: its keys, and how it reads numbers and names
// its refusals.
#include "MediaCopy.h"

#include "core/Ex.h"
#include "core/JsonNumber.h"
#include "media/Holder.h"

#include <QJsonValue>
#include <optional>

namespace MediaCopy::internal {

inline const QString payloadKey = QStringLiteral("payloadId");
inline const QString parcelsSection = QStringLiteral("dataParcelsModel");
inline const QString heldKey = QStringLiteral("heldPockets");
inline const QString stillHeld = QStringLiteral("stays held until it is released or its medium is reset");

inline bool isPart(int part)
{
    return part >= 0;
}

// The ranges have judged every number already: what a loader takes as a whole number.
inline std::optional<int> whole(const QJsonValue &value)
{
    return jsonWholeIn(value);
}

inline QString named(const QString &what, const QString &path, const QString &why = {})
{
    return why.isEmpty() ? QStringLiteral("%1 (%2)").arg(what, outsideText(path))
                         : QStringLiteral("%1 (%2): %3").arg(what, outsideText(path), why);
}

inline QString partsText(int n)
{
    return n == 1 ? QStringLiteral("1 part") : QStringLiteral("%1 parts").arg(n);
}

} // namespace MediaCopy::internal
