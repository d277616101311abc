#pragma once

#include <QtGlobal>
#include <cmath>
#include <limits>

// Every card quantity is a signed 32-bit integer. A double becomes one by truncation
// toward zero; values past the range saturate and not-a-number gives 0, where a plain
// cast would be undefined.
inline qint32 truncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (t <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(t);
}
