#pragma once

#include "ReelMedium.h"

#include <QPoint>

class Cell;

// The tape-and-reel output: up to four pockets of a carrier tape within reach and a
// take-up reel. After the run's output place phase the tape advances in the background
// until its last filled pocket has left the station; the next place phase waits for it.
class ReelOut : public ReelMedium {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(QPoint ioDoReelOutStep READ ioDoReelOutStep CONSTANT)
    Q_PROPERTY(QPoint ioDoReelOutFill READ ioDoReelOutFill CONSTANT)
    Q_PROPERTY(QPoint ioDiReelOutReady READ ioDiReelOutReady CONSTANT)
    Q_PROPERTY(Cell *cell0 READ cell0 CONSTANT)
    Q_PROPERTY(Cell *cell1 READ cell1 CONSTANT)
    Q_PROPERTY(Cell *cell2 READ cell2 CONSTANT)
    Q_PROPERTY(Cell *cell3 READ cell3 CONSTANT)

public:
    // Worker id of every advance, background or operator's.
    static constexpr int stepWorker = 51;
    static constexpr int pocketCount = 4;

    ReelOut(QPoint doFill, QPoint doStep, QPoint diReady, QObject *parent = nullptr);
    ~ReelOut() override;

    QPoint ioDoReelOutStep() const { return m_doStep; }
    QPoint ioDoReelOutFill() const { return m_doFill; }
    QPoint ioDiReelOutReady() const { return m_diReady; }
    Cell *cell(int i) const { return m_cells.at(i); }
    Cell *cell0() const { return cell(0); }
    Cell *cell1() const { return cell(1); }
    Cell *cell2() const { return cell(2); }
    Cell *cell3() const { return cell(3); }

    // One mechanical advance on the calling thread, ending when the tape reports ready.
    void _step();
    // The operator's advance; dropped while the tape moves.
    Q_INVOKABLE void stepOutUi(int steps);

    QList<Cell *> teachCells() override;
    int unoccupied() override;
    // The parts the reel still takes, within its capacity; while a pocket is held the
    // tape stands, so no more than the free pockets at the station. Without capacity
    // tracking the reel is endless: its count and capacity never stop it.
    int placeRoom() override;
    // A free pocket while the reel takes more: never past its capacity.
    bool takesAt(const Cell *cell) override;
    bool givesAt(const Cell *) override { return false; }
    int occupied() override;
    int ioWait() override;
    // steps advances in a row, changing neither the pockets nor the count.
    virtual int stepOut(int steps);

public slots:
    void beginOutPlace() override;
    void endOutPlace() override;
    void afterCellPick(int ni, int idx) override;
    void afterCellPlace(int ni, int idx) override;
    void sessionBegin() override;
    void sessionEnd() override {}
    int hardReset() override;
    int ioReset() override;

protected:
    void applyIoCap(int v) override;

private:
    void step();
    void _stepOut();
    void setDefaultPositions();
    // Whether the reel takes one more part.
    bool hasRoom() const;

    const QPoint m_doFill;
    const QPoint m_doStep;
    const QPoint m_diReady;
    QList<Cell *> m_cells;
    // The held pockets the tape last stood still for, told once until they change.
    QStringList m_heldTold;
};
