/*
 * Weighs two match scores against each other, the lower one fitting better, and puts the outcome
 * into words.
 */
#include "SocketJob.h"

#include <QCoreApplication>

namespace socketcheck {

Verdict judge(double socketScore, double partScore)
{
    const double t = socketScore;
    const double u = partScore;
    if (t > 10 * u)
        return Occupied;
    if (u > 10 * t)
        return Empty;
    if (t > 5 * u)
        return MightOccupied;
    if (u > 5 * t)
        return MightEmpty;
    return Undetermined;
}

QString verdictText(Verdict verdict, double socketScore, double partScore)
{
    // In the order of Verdict.
    static const char *const texts[] = {
        QT_TRANSLATE_NOOP("socket_job", "#Occupied (%1, %2)"),
        QT_TRANSLATE_NOOP("socket_job", "#Empty (%1, %2)"),
        QT_TRANSLATE_NOOP("socket_job", "#MightOccupied (%1, %2)"),
        QT_TRANSLATE_NOOP("socket_job", "#MightEmpty (%1, %2)"),
        QT_TRANSLATE_NOOP("socket_job", "#Undetermined (%1, %2)"),
    };
    return QCoreApplication::translate("socket_job", texts[verdict])
        .arg(socketScore, 4, 'g', 3)
        .arg(partScore, 4, 'g', 3);
}

} // namespace socketcheck
