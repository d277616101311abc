#include "MoveArgs.h"

#include "core/Ex.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <cmath>

#include <QCoreApplication>

namespace {
// A ratio above 1 would drive the axis past its configured limit; not a number would
// become a zero speed on the card.
bool isFraction(double ratio)
{
    return std::isfinite(ratio) && ratio > 0.0 && ratio <= 1.0;
}

// "key=text" of the configuration's value, or empty when it is not known.
QString sourceOf(const QString &key)
{
    const Config *config = objectRegistry.config;
    return config ? QStringLiteral("%1=%2").arg(key, config->tripleText(key)) : QString();
}

// A configured limit (or ratio) that no move may use: its three members, and where it
// came from when known. The texts stay whole for the translators.
template <typename Value>
[[noreturn]] void refuse(bool limit, Value vel, Value acc, Value dec, const QString &source)
{
    const auto text = [](Value value) { return QStringLiteral("%1").arg(value); };
    // One substitution: the source is outside text and may hold a '%'.
    if (source.isEmpty())
        EX_THROW(Exx::EX_CONFIG, (limit ? QCoreApplication::translate("Head", "bad speed limit: %1 %2 %3;")
                                        : QCoreApplication::translate("Head", "bad speed ratio: %1 %2 %3;"))
                                     .arg(text(vel), text(acc), text(dec)));
    EX_THROW(Exx::EX_CONFIG, (limit ? QCoreApplication::translate("Head", "bad speed limit: %1 %2 %3 (%4);")
                                    : QCoreApplication::translate("Head", "bad speed ratio: %1 %2 %3 (%4);"))
                                 .arg(text(vel), text(acc), text(dec), source));
}
} // namespace

SpeedPattern MoveArgs::atOptionLevel(const SpeedPattern &limit, const Ratios &ratios, const char *axis)
{
    const int level = objectRegistry.option->speed();
    const SpeedRatio *ratio = nullptr;
    const char *levelName = nullptr;
    switch (level) {
    case 0:
        ratio = &ratios.crawl;
        levelName = "crawl";
        break;
    case 1:
        ratio = &ratios.low;
        levelName = "low";
        break;
    case 2:
        ratio = &ratios.medium;
        levelName = "medium";
        break;
    case 3:
        ratio = &ratios.high;
        levelName = "high";
        break;
    default:
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Head", "bad option: speed == %1;").arg(level));
    }
    const auto source = [axis](const char *format, const char *part) {
        return axis ? sourceOf(QString::asprintf(format, axis, part)) : QString();
    };
    if (limit.vel() <= 0 || limit.acc() <= 0 || limit.dec() <= 0)
        refuse(true, limit.vel(), limit.acc(), limit.dec(), source("sp_%s_%s", "limit"));
    if (!isFraction(ratio->vel()) || !isFraction(ratio->acc()) || !isFraction(ratio->dec()))
        refuse(false, ratio->vel(), ratio->acc(), ratio->dec(), source("sr_%s_%s", levelName));
    return SpeedPattern(limit).scale(*ratio);
}

SpeedPattern MoveArgs::scaled(SpeedPattern pattern, double ratio)
{
    if (!isFraction(ratio))
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Head", "bad speed ratio: %1;").arg(ratio));
    return pattern.scale(SpeedRatio(ratio, ratio, ratio));
}

void MoveArgs::checkTarget(double target)
{
    if (!std::isfinite(target))
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Head", "bad target: %1;").arg(target));
}

void MoveArgs::checkTarget(QPointF target)
{
    if (!std::isfinite(target.x()) || !std::isfinite(target.y()))
        EX_THROW(
            Exx::EX_GENERIC,
            QCoreApplication::translate("Head", "bad target: (%1, %2);").arg(target.x()).arg(target.y()));
}
