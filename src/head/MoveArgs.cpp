#include "MoveArgs.h"

#include "core/Ex.h"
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
} // namespace

SpeedPattern MoveArgs::atOptionLevel(const SpeedPattern &limit, const Ratios &ratios)
{
    const int level = objectRegistry.option->speed();
    const SpeedRatio *ratio = nullptr;
    switch (level) {
    case 0:
        ratio = &ratios.crawl;
        break;
    case 1:
        ratio = &ratios.low;
        break;
    case 2:
        ratio = &ratios.medium;
        break;
    case 3:
        ratio = &ratios.high;
        break;
    default:
        EX_THROW(Exx::EX_GENERIC, QCoreApplication::translate("Head", "bad option: speed == %1;").arg(level));
    }
    if (limit.vel() <= 0 || limit.acc() <= 0 || limit.dec() <= 0)
        EX_THROW(Exx::EX_CONFIG, QCoreApplication::translate("Head", "bad speed limit: %1 %2 %3;")
                                     .arg(limit.vel())
                                     .arg(limit.acc())
                                     .arg(limit.dec()));
    if (!isFraction(ratio->vel()) || !isFraction(ratio->acc()) || !isFraction(ratio->dec()))
        EX_THROW(Exx::EX_CONFIG, QCoreApplication::translate("Head", "bad speed ratio: %1 %2 %3;")
                                     .arg(ratio->vel())
                                     .arg(ratio->acc())
                                     .arg(ratio->dec()));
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
