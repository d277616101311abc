#pragma once

#include "core/SpeedPattern.h"
#include "core/SpeedRatio.h"

#include <QPointF>

// The arguments of the head's and the nozzles' moves. A profile is an axis's limit
// pattern scaled by the ratio of the operator's speed level, then by the move's own
// ratio, truncating each time. Every check throws before anything moves.
class MoveArgs {
public:
    // The ratios of the four levels 0 crawl, 1 low, 2 medium, 3 high, in that order.
    struct Ratios {
        SpeedRatio crawl;
        SpeedRatio low;
        SpeedRatio medium;
        SpeedRatio high;
    };

    // limit at the level of Option speed. A level outside 0..3 is EX_GENERIC
    // "bad option: speed == <level>;"; a configured pattern that is not positive or a
    // ratio outside (0, 1] is EX_CONFIG. With the axis ("x", "y", "z" or "u") the refusal
    // names the configuration's key and the text it was read from, so that the operator
    // finds the line to correct: words read as 0 without an error at start.
    static SpeedPattern atOptionLevel(const SpeedPattern &limit, const Ratios &ratios,
                                      const char *axis = nullptr);
    // pattern scaled by (ratio, ratio, ratio); a ratio outside (0, 1] is EX_GENERIC.
    static SpeedPattern scaled(SpeedPattern pattern, double ratio);

    // A target that is not a finite number would reach the card as 0 pulses, a real
    // place: EX_GENERIC "bad target: ...;".
    static void checkTarget(double target);
    static void checkTarget(QPointF target);
};
