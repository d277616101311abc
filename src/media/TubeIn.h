#pragma once

#include "TubeFeeder.h"

// The input tube feeder: a mouth shows a part (0) until it is picked; after the
// settling time the next part slides forward, or the mouth shows the tube empty (-1).
class TubeIn : public TubeFeeder {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TubeIn(QObject *parent = nullptr);

    // After a failed pick: the part is still in the tube and is shown again after the
    // settling time.
    Q_INVOKABLE void missedPick(int idx);

    void afterCellPick(int ni, int idx) override;
    void afterCellPlace(int ni, int idx) override;
    void sessionBegin() override;
    void sessionEnd() override {}
    int unoccupied() override { return 0; }
    int occupied() override { return 0; }
    int remnant() override { return countSum(); }
    int consumed() override { return spaceSum(); }
    // The parts of the tubes whose mouth is not held: a held mouth gives none.
    int partsToPick() override;
    // A part presented at a mouth whose tube counts one, its slide forward not pending.
    bool givesAt(const Cell *cell) override;
    bool takesAt(const Cell *) override { return false; }

public slots:
    int hardReset() override;
    int ioReset() override;

protected:
    int restingMouth(const Tube *tube) const override;

private:
    void fillTubes();
};
