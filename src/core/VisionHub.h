#pragma once

#include "Ack.h"
#include "Snrr.h"

// What the machine objects below the vision subsystem ask of the vision hub. The hub
// implements it and main publishes it in objectRegistry, so the head can switch scenes
// and match frames without including anything of the vision subsystem.
class VisionHub {
public:
    virtual ~VisionHub() = default;

    // Switches the current scene (camera, light, exposure, template); callable from any
    // thread but a camera's.
    virtual void setSnrName(Snrr::SNR snr) = 0;
    virtual Snrr::SNR snrName() const = 0;
    // Matches the current frame against the current scene's template on the caller's
    // thread; a failed vision step comes back in the ack's error, not thrown.
    virtual Ack calc(qint64 parcelId, qint64 nozzleId) = 0;
    // Pixels per millimetre of the current scene.
    virtual double ppmm() const = 0;
};
