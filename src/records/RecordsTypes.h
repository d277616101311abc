#pragma once

// Makes the parcel record (creatable) and the parcel store's class known to QML under
// the module "tovra" 1.0.
void registerRecordsQmlTypes();
