#pragma once

// Makes the programmer-unit types known to QML under the module "tovra" 1.0: the
// creatable ones (the simulator Nymra and DevCounter) and the units, sockets and
// adapters, which QML may only look at.
void registerDeviceQmlTypes();

// Creates the eight programmer units in index order (unit n uses clamp n, so the
// clamps come first), appends them to deviceList and publishes them to QML as the
// singletons UiDevice0 to UiDevice7.
void deviceListCreate();
