#pragma once

#include <QString>

// The critical message box that reports a failure which ends the program: no parent
// window, one OK button, no default button.
//
// With the environment variable TOVRA_HEADLESS_BOXES set to a non-empty value other
// than "0", no box is shown: its title and text are logged at critical level
// ("message box <title>: <text>") and the call returns at once, so every exit path
// also runs without a screen or an operator.
class CriticalBox {
public:
    static void show(const QString &title, const QString &text);
    static bool isHeadless();
};
