#pragma once

// Makes the media's types known to QML under the module "tovra" 1.0; cells and media
// are the machine's own and cannot be made there.
void registerMediaQmlTypes();
