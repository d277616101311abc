#pragma once

#include <QtGlobal>

class Adlink;

// The motion cards at start-up, before any machine object exists: the card library (or
// its simulator), the checks that exactly the two expected cards are installed, and
// later the driver with its card configuration. Each failure shows its critical box;
// the caller ends the program with the code returned.
class CardBringUp {
public:
    // The card library, or with shim the simulator. 0, or 1 when it cannot be loaded.
    static int loadLibrary(bool shim);
    // Opens the cards and checks them. 0 when both cards are the expected ones, else 1.
    static int checkCards();
    // Creates and publishes the driver, then sets it up and configures the cards.
    // nullptr when either raises an error; the program then ends with -1.
    static Adlink *startDriver();
};
