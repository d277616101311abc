/*
 * Writes the three fractions to a debug stream, then restores its formatting.
 */
#include "SpeedRatio.h"

QDebug operator<<(QDebug dbg, const SpeedRatio &ratio)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << ratio.acc() << ' ' << ratio.vel() << ' ' << ratio.dec();
    return dbg;
}
