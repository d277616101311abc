#pragma once

#include "MediaWorld.h"
#include "media/Tray.h"

// The media world with the three real trays in the registry in place of the test
// media, their grids built and their roles taken from the default options: TrayM input
// and output, TrayA aux, TrayNG reject.
struct TrayWorld : MediaWorld {
    TrayWorld()
    {
        objectRegistry.trayA = &a;
        objectRegistry.trayM = &m;
        objectRegistry.trayNG = &ng;
        for (Tray *tray : trays()) {
            tray->ioOpen();
            tray->newIo();
        }
    }
    QList<Tray *> trays() { return {&a, &m, &ng}; }

    Tray a{QStringLiteral("TrayA"), QStringLiteral("TrayA")};
    Tray m{QStringLiteral("TrayM"), QStringLiteral("TrayM")};
    Tray ng{QStringLiteral("TrayNG"), QStringLiteral("TrayNG")};
};
