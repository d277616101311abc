/*
 * Scales a move profile in place and formats it for debug output.
 */
#include "SpeedPattern.h"

#include "Int32.h"

namespace {
qint32 truncated(qint32 value, double ratio)
{
    return truncateToInt32(double(value) * ratio);
}
} // namespace

SpeedPattern &SpeedPattern::scale(const SpeedRatio &ratio)
{
    // Repeated calls compound the truncation: 15 scaled twice by 0.5 gives 7, then 3.
    m_vel = truncated(m_vel, ratio.vel());
    m_acc = truncated(m_acc, ratio.acc());
    m_dec = truncated(m_dec, ratio.dec());
    return *this;
}

QDebug operator<<(QDebug dbg, const SpeedPattern &pattern)
{
    // Undoes nospace() on return, so the caller's stream keeps its own spacing.
    QDebugStateSaver saver(dbg);
    dbg.nospace() << pattern.acc() << ' ' << pattern.vel() << ' ' << pattern.dec();
    return dbg;
}
