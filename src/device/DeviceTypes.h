#pragma once

// Makes the creatable programmer-unit types (the simulator Nymra and DevCounter)
// known to QML under the module "tovra" 1.0.
void registerDeviceQmlTypes();
