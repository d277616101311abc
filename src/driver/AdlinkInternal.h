#pragma once

// Shared by the driver's sources only: the file-level state and helpers of the one
// class Adlink, whose members are spread over Adlink*.cpp by concern.

#include "driver/Adlink.h"

#include "card/Aps.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"

#include <QLocale>
#include <QString>
#include <chrono>
#include <thread>

namespace adlink {

// Trigger parameter 4 is the compare direction; 6 is switched on by the parameter
// initialisation and back off at shut-down.
constexpr qint32 TGR_DIR = 4;
constexpr qint32 TGR_ENABLE = 6;

constexpr qint32 chEmgKnob = 2;
constexpr qint32 chScreenSensor = 3;
constexpr qint32 chLock = 15;

// Between two status reads a wait gives its core away for a moment; the card's own
// cycle is far longer than this, so the end of a motion is still seen at once.
constexpr auto pollPause = std::chrono::microseconds(200);

inline void pausePoll()
{
    std::this_thread::sleep_for(pollPause);
}

inline QString limitText(float limit)
{
    return QString::number(double(limit), 'g', QLocale::FloatingPointShortest);
}

inline Config &config()
{
    return *objectRegistry.config;
}

// The motion status word of axis; a card that cannot answer raises its error.
qint32 motionStatus(qint32 axis);

} // namespace adlink
