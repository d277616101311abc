#pragma once

// Makes the automatic modes' option elements known to QML under the module "tovra" 1.0.
void registerAutoQmlTypes();
