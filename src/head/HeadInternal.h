#pragma once

#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "driver/Adlink.h"

// What the head's source files share: the driver and the configuration from the registry.
namespace head {
inline Adlink &adlink()
{
    return *objectRegistry.adlink;
}

inline const Config &config()
{
    return *objectRegistry.config;
}
} // namespace head
