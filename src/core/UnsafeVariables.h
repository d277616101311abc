#pragma once

#include <QStringList>

// The environment variables that inject faults or bypass a safety check. They exist for
// tests and bench runs; a production machine must never run with one unnoticed.
class UnsafeVariables {
public:
    // Every such variable that is set and not empty, as "NAME=value".
    static QStringList set();
    // One warning naming them all; nothing when none is set. True when it warned.
    static bool warnIfAnySet();
};
