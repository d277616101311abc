#pragma once

#include "SimCards.h"
#include "core/Option.h"

// The simulated cards with a set-up driver and the operator options, published in
// objectRegistry as the start-up publishes them: the peripherals reach both through it.
// One per test executable, like SimCards.
struct PeripheralWorld : SimCards {
    PeripheralWorld() : SimCards(0.1)
    {
        objectRegistry.adlink = adlink.get();
        objectRegistry.option = &option;
    }
    ~PeripheralWorld()
    {
        objectRegistry.option = nullptr;
        objectRegistry.adlink = nullptr;
    }

    Option option;
};
