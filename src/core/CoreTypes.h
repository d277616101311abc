#pragma once

// Makes the error codes (Exx), the value types ex, ack, speedPattern and speedRatio,
// and the classes of the core singletons known to QML under the module "tovra" 1.0.
void registerCoreQmlTypes();
