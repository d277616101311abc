#pragma once

// Production runs driven from the operator's interface: the main window over the machine
// that ProductionWorld sets up (simulated cameras and programmer units, TrayM as input
// and output). One per executable, built after the application object.
#include "ProductionWorld.h"
#include "UiWorld.h"

#include <memory>

class ProductionUiWorld {
public:
    explicit ProductionUiWorld(double shimmedRatio)
        : production(shimmedRatio, [this] {
              ui = std::make_unique<UiWorld>();
              return ui->machine.get();
          })
    {
    }

    // Declared first: the production fixture ends its runs and units before the machine goes.
    std::unique_ptr<UiWorld> ui;
    ProductionWorld production;
};
