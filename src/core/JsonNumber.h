#pragma once

#include <QJsonValue>
#include <cmath>
#include <limits>
#include <optional>

// A number read from stored JSON: a value of another type, or one that is not finite,
// gives fallback, so a malformed file never puts not-a-number into a position or counter.
inline double jsonNumber(const QJsonValue &value, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    return std::isfinite(number) ? number : fallback;
}

// A whole number read from JSON within [min, max]: a finite number without a fraction;
// nothing otherwise, so a malformed value never reaches a counter, an id or an index. The
// one reader of the media's whole numbers, for their loaders and for the gate that judges a
// change of them alike: what the one takes, the other takes.
inline std::optional<int> jsonWholeIn(const QJsonValue &value, int min = std::numeric_limits<int>::min(),
                                      int max = std::numeric_limits<int>::max())
{
    const double number = jsonNumber(value, std::nan(""));
    if (!std::isfinite(number) || number != std::trunc(number) || number < min || number > max)
        return std::nullopt;
    return int(number);
}

// A whole number read from stored JSON within [min, max]; anything else gives fallback,
// so a malformed file never puts a fraction or an out-of-range value into a counter,
// an id or an enumeration.
inline int jsonWhole(const QJsonValue &value, int fallback, int min, int max)
{
    return jsonWholeIn(value, min, max).value_or(fallback);
}
