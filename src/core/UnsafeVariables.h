#pragma once

#include <QStringList>

// The environment variables that inject faults, bypass a safety check or put a test's
// parts in place of the program's own. They exist for tests and bench runs; a production
// machine must never run with one unnoticed. Their readers take the names from here, so
// the warning at start names every one of them.
class UnsafeVariables {
public:
    // "TRUE": homing without the pauses after the servos are switched on.
    static constexpr char unsafeProbe[] = "UNSAFE_PROBE";
    // A chance from 0 to 1 that a gantry move fails.
    static constexpr char randomMoveFailure[] = "xyto_random_throw";
    // Chances that a pick from a medium's cell or from a socket fails.
    static constexpr char randomCellPickFailure[] = "tovra_random_pick_from_cells_fail";
    static constexpr char randomSocketPickFailure[] = "tovra_random_pick_from_sockets_fail";
    // "OFF": the wait for a socket's camera check never runs out.
    static constexpr char noVisionTimeout[] = "TOVRA_NOCVTO";
    // Another QML file as the main window.
    static constexpr char testMainWindow[] = "TOVRA_TEST_MAIN_WINDOW";
    // Moves the one-copy guard's name: several copies may run at once.
    static constexpr char testGuardName[] = "TOVRA_TEST_GUARD_NAME";
    // The test camera SDK's cameras, failures and sensor (read by that library).
    static constexpr char fakeImvDevices[] = "FAKE_IMV_DEVICES";
    static constexpr char fakeImvFail[] = "FAKE_IMV_FAIL";
    static constexpr char fakeImvSensor[] = "FAKE_IMV_SENSOR";

    // Every name above, in that order.
    static QStringList names();
    // Every such variable that is set and not empty, as "NAME=value".
    static QStringList set();
    // One warning naming them all; nothing when none is set. True when it warned.
    static bool warnIfAnySet();
};
