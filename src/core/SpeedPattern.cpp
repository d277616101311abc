#include "SpeedPattern.h"

#include <cmath>
#include <limits>

namespace {
qint32 truncated(qint32 value, double ratio)
{
    const double product = std::trunc(double(value) * ratio);
    if (!(product >= double(std::numeric_limits<qint32>::min())))
        return std::numeric_limits<qint32>::min();
    if (product > double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(product);
}
} // namespace

SpeedPattern &SpeedPattern::scale(const SpeedRatio &ratio)
{
    m_vel = truncated(m_vel, ratio.vel());
    m_acc = truncated(m_acc, ratio.acc());
    m_dec = truncated(m_dec, ratio.dec());
    return *this;
}

QDebug operator<<(QDebug dbg, const SpeedPattern &pattern)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << pattern.acc() << ' ' << pattern.vel() << ' ' << pattern.dec();
    return dbg;
}
