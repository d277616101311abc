#pragma once

// Makes the parcel record, the user and the report models (creatable) and the parcel
// store's and the accounts' classes known to QML under the module "tovra" 1.0.
void registerRecordsQmlTypes();
