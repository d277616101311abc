#pragma once

#include "media/MediaRoles.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the decisions about a run's start are taken on: the machine as a few plain values,
// read off it in one place (now()) by the window, every start route and every run alike,
// so that a rule is a function of what it is given and can be tried over every
// combination without building the machine for each.
struct StartView {
    // A nozzle or a socket.
    struct Holder {
        QString tag;  // as logs, keys and the routes name it ("D0::Socket2", "Nozzle0")
        QString name; // as the screen names it ("D1::Socket3", "Nozzle1")
        bool nozzle = false;
        // As the holder keeps it: a part's id, 0 for a part without a record, or
        // Holder::Free / Holder::Unavailable.
        int payloadId = -2;
        // A part no output counts yet (taken from the input or out of a socket), or one
        // whose record could not be read.
        bool production = false;
    };
    // A medium in a role, with its answers as a run asks them.
    struct Medium {
        QString tag;
        QString name;
        int partsToPick = 0;
        int placeRoom = 0;
        QStringList held; // the tags of its held pockets
    };

    MediaRoles::Roles roles{0, 0, 0, 0};
    MediaRoles::Reach reach;
    QList<Medium> media; // every medium that has a role
    bool homed = true;
    QList<int> leftBehind; // the parts an interrupted run left
    QList<Holder> holders; // the nozzles, then every unit's sockets
    int unitJobs = 0;      // the units' jobs still running
    // With the on-the-fly pass on, why that pass leaves the axes' travel; else empty.
    QString passOutsideTravel;
    // Why a tube feeder in a role that does not track its capacity can give no part or
    // take none, its counts being frozen; else empty.
    QString frozenTubes;

    // The machine as it is now.
    static StartView now();
};
