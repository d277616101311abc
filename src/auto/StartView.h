#pragma once

#include "media/MediaRoles.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the decisions about a run's start are taken on: the machine as a few plain values,
// read off it in one place (now()) by the window, every start route and every run alike,
// so that a rule is a function of what it is given and can be tried over every
// combination without building the machine for each. Only what a decision reads is in it,
// and only values that are safe to read from any thread (the holders' part ids, the
// trays' presence inputs, the units' states and reported adapters, the tubes' counts):
// the view is built on whichever thread asks, the routes' included.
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
        bool uncounted = false;
    };
    // A tray an exchanger brings (TrayA, TrayM): its presence input.
    struct Tray {
        QString tag;
        QString name;
        bool online = true;
    };
    // What a programmer unit last reported of its socket adapter.
    enum class Adapter { Unreported, Matched, Unmatched };
    struct Unit {
        QString tag;  // "D0"
        QString name; // "D1"
        bool used = true;
        // Checking its sockets or programming: the start passes it over.
        bool busy = false;
        Adapter adapter = Adapter::Unreported;
    };
    // A tube feeder's tubes in use, with their counts and capacities.
    struct Tube {
        QString tag;  // "TubeIn::Tube0"
        QString name; // "TubeIn::Tube1"
        int count = 0;
        int cap = 0;
    };
    struct Feeder {
        QString tag;
        QString name;
        bool output = false; // TubeOut: its tubes count placed parts
        bool used = true;
        bool tracksCapacity = true; // its "Use"
        QList<Tube> tubes;
    };
    // Where the on-the-fly pass would take an axis outside its travel.
    struct PassOutside {
        QChar axis;
        double mm = 0;
        double lo = 0; // the travel, in mm
        double hi = 0;
    };

    MediaRoles::Roles roles{0, 0, 0, 0};
    MediaRoles::Reach reach;
    bool homed = true;
    QList<int> leftBehind; // the parts an interrupted run left
    QList<Holder> holders; // the nozzles, then every unit's sockets
    int unitJobs = 0;      // the units' jobs still running
    // isAutoTray: the trays' presence inputs are read.
    bool autoTray = false;
    QList<Tray> trays; // TrayA, then TrayM
    // isAdapterMatchChecked and isAdapterMatchUsed.
    bool adapterChecked = false;
    bool adapterUsedOnly = false;
    QList<Unit> units; // in index order
    // With the on-the-fly pass on, where it leaves the axes' travel; else none.
    std::optional<PassOutside> passOutside;
    // The configuration keeps the pass on (is_forced_cv): the operator cannot turn it off.
    bool passForced = false;
    QList<Feeder> feeders; // TubeIn, TubeOut

    // The machine as it is now.
    static StartView now();
};
