#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The vision scenes. Declared here, below every machine object, because the head, the
// sockets and the lights switch scenes without depending on the vision subsystem.
namespace Snrr {
Q_NAMESPACE
QML_ELEMENT

enum SNR : qint32 {
    SNR_NONE = 0,
    SNR_REFPOINT = 1,
    SNR_RING = 2,
    SNR_SOCKETCELL = 3,
    SNR_FOOTPRINT = 4,
    SNR_REELINCELL = 5,
    SNR_REELOUTCELL = 6,
    SNR_IDENTITY = 7,
    SNR_NGCORNER = 8,
    SNR_BARENOZZLE = 9,
    SNR_CPKMARK = 10,
    SNR_RALLYPOINT = 11,
    SNR_ONTHEFLY = 12,
    SNR_ONTHEFLYR = 13,
    SNR_DOCK = 14,
    SNR_MAINTENANCE = 15,
    SNR_PIN3D = 16,
    // The number of scenes; not a scene.
    SNR_LAST = 17,
};
Q_ENUM_NS(SNR)
} // namespace Snrr
