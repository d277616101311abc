#pragma once

// A camera the simulated card fires itself at each armed compare position, in place of
// the trigger wire a real camera listens to. The simulated camera implements it; the card
// finds it as the lower camera.
class TriggeredCamera {
public:
    virtual ~TriggeredCamera() = default;

    // On the card simulator's moving thread, once per fired position, after the card has
    // counted it.
    virtual void triggerred() = 0;
};
