#pragma once

#include "ReelMedium.h"

#include <QPoint>

class Cell;

// A reel feeder at the input: one pick position and a supply reel. After each pick the
// tape is advanced by one pocket in the background; the next pick waits for it.
class ReelIn : public ReelMedium {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(QPoint ioDoReelInStep READ ioDoReelInStep CONSTANT)
    Q_PROPERTY(Cell *cell0 READ cell0 CONSTANT)

public:
    // Worker ids of the operator's step and of the step after a pick.
    static constexpr int operatorWorker = 60;
    static constexpr int stepWorker = 61;

    ReelIn(int idx, QPoint doStep, QObject *parent = nullptr);
    ~ReelIn() override;

    QPoint ioDoReelInStep() const { return m_doStep; }
    Cell *cell0() const { return m_cell0; }

    // Starts one background step.
    int step();
    // The operator's single step; refused while the tape is stepping.
    Q_INVOKABLE void stepUi();
    // One mechanical step on the calling thread.
    void _step();

    QList<Cell *> teachCells() override { return {m_cell0}; }
    int remnant() override;
    int consumed() override;
    // The reel's count while its pick position is not held; without capacity tracking
    // an endless supply, at least the part presented.
    int partsToPick() override;
    // A part presented that the reel counts: a reel that tracks its capacity gives none
    // beyond its count.
    bool givesAt(const Cell *cell) override;
    bool takesAt(const Cell *) override { return false; }
    int ioWait() override;

public slots:
    void beginInPick() override;
    void beginCellPick(int ni, int idx) override;
    void afterCellPick(int ni, int idx) override;
    void afterCellPlace(int ni, int idx) override;
    void sessionBegin() override;
    void sessionEnd() override {}
    int hardReset() override;
    int ioReset() override;

protected:
    void applyIoCap(int v) override;

private:
    // Whether the reel has a part to present: one it counts, or any without tracking.
    bool hasPart() const;
    void _stepOut();
    void setDefaultPosition();
    void fillReel();

    const QPoint m_doStep;
    Cell *m_cell0 = nullptr;
};
