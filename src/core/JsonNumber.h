#pragma once

#include <QJsonValue>
#include <cmath>

// A number read from stored JSON: a value of another type, or one that is not finite,
// gives fallback, so a malformed file never puts not-a-number into a position or counter.
inline double jsonNumber(const QJsonValue &value, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    return std::isfinite(number) ? number : fallback;
}
