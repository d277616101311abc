#pragma once

#include "Auto.h"

#include <functional>

class Cell;
class Io;
class Nozzle;

// The conversion run: moves the operator's quantity of parts from the input medium to
// the output medium, unprogrammed (re-taping, re-traying). No programmer unit, vision
// step or production record takes part; the only counter is the conversion counter.
class AutoConv : public Auto {
    Q_OBJECT

public:
    explicit AutoConv(QObject *parent = nullptr);

protected:
    void _start() override;
    std::optional<RunStart::Mode> startMode() const override;

private:
    friend class TstAutoConv;
    friend class TstAutoExchange;

    void _loop();
    // The media the conversion finds used up or full, by its own rules, each handed to action.
    void _scanExchanges(const std::function<void(Io *)> &action);
    // Each pass: every medium found so is exchanged.
    void _scanExchanges();
    void _willThrow();
    void _inPick();
    void _outPlace();
    // What holds a conversion that gets nowhere: the parts on the nozzles, what the
    // inputs have to pick and the outputs room for.
    static QString _stallReason();

    // Swaps a used-up or full medium by the exchange rule of every run; a feeder that
    // cannot swap by itself ends the run, its ask kept.
    static void exchange(Io *io);
    // Brings the nozzle to angle; the first move of a step turns every nozzle at once,
    // so the later ones find theirs already there.
    static void turnTo(Nozzle *nozzle, double angle, bool &first);
    // Over the cell, rotation settled.
    static void moveOver(Nozzle *nozzle, Cell *cell);
};
