#pragma once

// Makes the error codes (Exx) and the value types ex, ack, speedPattern and
// speedRatio known to QML under the module "tovra" 1.0.
void registerCoreQmlTypes();
