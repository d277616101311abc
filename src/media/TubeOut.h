#pragma once

#include "TubeFeeder.h"

// The output tube feeder: a free mouth (-2) takes a part; after the settling time the
// part has slid in and the mouth is free again, or shows the tube full (-1).
class TubeOut : public TubeFeeder {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TubeOut(QObject *parent = nullptr);

    void afterCellPick(int ni, int idx) override;
    void afterCellPlace(int ni, int idx) override;
    void sessionBegin() override;
    void sessionEnd() override {}
    int unoccupied() override { return spaceSum(); }
    // The parts the output can take: the space of the tubes whose mouth is not held;
    // while one is held, no more than one a mouth at a place.
    int placeRoom() override;
    // A free mouth whose tube takes one more part: never past its capacity, nor while the
    // part placed there before still slides in.
    bool takesAt(const Cell *cell) override;
    bool givesAt(const Cell *) override { return false; }
    int occupied() override { return countSum(); }
    int remnant() override { return 0; }
    int consumed() override { return 0; }
    int hardReset() override;
    int ioReset() override;

protected:
    int restingMouth(const Tube *tube) const override;

private:
    // The first n mouths free (one whose part still slides takes none before it has slid
    // in), the tubes in use empty.
    void empty(int n);
};
