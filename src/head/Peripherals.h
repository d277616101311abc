#pragma once

class Adlink;

// The head subsystem's peripherals at start-up: the eight clamps (clampList), the tower
// light, the door input, the emergency-stop flag and the two camera-light flags, each
// published in objectRegistry and as its QML singleton. Called once, after the driver
// is set up and before any worker runs.
void peripheralsCreate(Adlink *adlink);

// The element types of this subsystem that QML names or creates.
void registerHeadQmlTypes();
