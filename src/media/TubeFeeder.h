#pragma once

#include "Io.h"

#include <QList>
#include <QRecursiveMutex>
#include <array>
#include <atomic>
#include <functional>

class Cell;
class Tube;

// Up to eight tubes side by side, each with its mouth as a cell; cell i belongs to
// tube i. Only the first cellNo mouths and tubes take part in a run; the others keep
// their counts, and every tube has the feeder's capacity unless its own was loaded, so a
// tube taken back into use is as it was. The input and the output feeder differ in what
// a pick or a place does to a mouth after the settling time.
class TubeFeeder : public Io {
    Q_OBJECT
    Q_PROPERTY(int cellNo READ cellNo WRITE setCellNo NOTIFY cellNoChanged)
    Q_PROPERTY(int ioCap READ ioCap WRITE setIoCap NOTIFY ioCapChanged)
    Q_PROPERTY(Cell *cell0 READ cell0 CONSTANT)
    Q_PROPERTY(Cell *cell1 READ cell1 CONSTANT)
    Q_PROPERTY(Cell *cell2 READ cell2 CONSTANT)
    Q_PROPERTY(Cell *cell3 READ cell3 CONSTANT)
    Q_PROPERTY(Cell *cell4 READ cell4 CONSTANT)
    Q_PROPERTY(Cell *cell5 READ cell5 CONSTANT)
    Q_PROPERTY(Cell *cell6 READ cell6 CONSTANT)
    Q_PROPERTY(Cell *cell7 READ cell7 CONSTANT)
    Q_PROPERTY(Tube *tube0 READ tube0 CONSTANT)
    Q_PROPERTY(Tube *tube1 READ tube1 CONSTANT)
    Q_PROPERTY(Tube *tube2 READ tube2 CONSTANT)
    Q_PROPERTY(Tube *tube3 READ tube3 CONSTANT)
    Q_PROPERTY(Tube *tube4 READ tube4 CONSTANT)
    Q_PROPERTY(Tube *tube5 READ tube5 CONSTANT)
    Q_PROPERTY(Tube *tube6 READ tube6 CONSTANT)
    Q_PROPERTY(Tube *tube7 READ tube7 CONSTANT)

public:
    static constexpr int mouthCount = 8;

    ~TubeFeeder() override;

    // The tubes in use, in index order.
    QList<Tube *> tubes() const;
    QList<Cell *> teachCells() override;

    int cellNo() const { return m_cellNo.load(); }
    // Refused (logged and told to the error list, nothing changed) when cellNoRefusal
    // gives a reason, whoever sets it. The window, a label's file and a client's post are
    // judged as a whole by the media's one rule first (remote/MediaGate.h); this is the
    // last guard of a setter called without it.
    void setCellNo(int v);
    // Why the feeder cannot work v tubes, for the operator; empty when it can. A tube is
    // taken out of use only with nothing the records keep at its mouth or in it: no
    // held mark, no recorded part, and at the output no part counted in the tube. Out of
    // use, none of them would be seen by a run, a store of the checkpoint or a reset.
    QString cellNoRefusal(int v) const;
    int ioCap() const { return m_ioCap; }
    // Every tube, in use or not, takes the new capacity; counts stay. Refused as
    // setCellNo is when ioCapRefusal gives a reason, the same last guard.
    void setIoCap(int v);
    // Why the tubes cannot take capacity v, for the operator; empty when they can. At the
    // output a count is of placed parts that stand in the tube: a capacity below it would
    // leave them uncounted at the next load, so it is refused naming the least capacity
    // the tubes take, in use or not.
    QString ioCapRefusal(int v) const;

    Cell *cell(int i) const { return m_cells.at(i); }
    Tube *tube(int i) const { return m_tubes.at(i); }
    Cell *cell0() const { return cell(0); }
    Cell *cell1() const { return cell(1); }
    Cell *cell2() const { return cell(2); }
    Cell *cell3() const { return cell(3); }
    Cell *cell4() const { return cell(4); }
    Cell *cell5() const { return cell(5); }
    Cell *cell6() const { return cell(6); }
    Cell *cell7() const { return cell(7); }
    Tube *tube0() const { return tube(0); }
    Tube *tube1() const { return tube(1); }
    Tube *tube2() const { return tube(2); }
    Tube *tube3() const { return tube(3); }
    Tube *tube4() const { return tube(4); }
    Tube *tube5() const { return tube(5); }
    Tube *tube6() const { return tube(6); }
    Tube *tube7() const { return tube(7); }

    // The settings form with every tube's count and capacity ("tubes", all eight, those
    // out of use too, so their counts outlast a restart), and each mouth's part: a held
    // mouth and a part in it stay where they are whatever is stored or closed.
    int ioSnapshotStore(QJsonObject &out) override;
    int ioSnapshotLoad(const QJsonObject &in) override;
    int ioStore(QJsonObject &out) override;
    // The settings alone (a label's file): the tubes' counts are the parts in them, the
    // machine's as the parts in the mouths are, and only the snapshot brings them back.
    int ioLoad(const QJsonObject &in) override;
    // The counts of the tubes in use, in index order, as picks or places left them,
    // told to the views.
    void setFillCounts(const QList<int> &counts);

signals:
    void cellNoChanged();
    void ioCapChanged();

protected:
    TubeFeeder(const QString &tag, const QString &name, QObject *parent);

    void setDefaultPositions();
    // Runs step on this feeder's thread after ms, with the mouth and its tube, unless
    // the mouth is no longer in use by then or holds something else than it held now. A
    // mouth has one pending step at most: this one replaces any step still pending there.
    // Until it has run the part still slides, in this life: a start and a judging by the
    // counts leave the mouth as it is, and it gives and takes no part whatever a reset
    // shows there. A restart finds none pending.
    void afterDelay(int ms, int idx, std::function<void(Cell *, Tube *)> step);
    // What a reset leaves in mouth i: value, not a bad mouth. A step of a pick or place
    // still pending there stays pending: the part slides on whatever the reset says, and
    // the mouth gives or takes no part until the step has judged it by the new counts.
    void resetMouth(int i, int value);
    // Whether the step last set for mouth i will still run and set it: the mouth is in
    // use and holds what it held when the step was set (or a reset gave it since). Such a
    // mouth gives and takes no part.
    bool slidePending(int i) const;
    // Held by whoever sets a mouth that a pending step may set too.
    QRecursiveMutex &mouthLock() const { return m_mouthLock; }
    void announceCounts();
    // Over the tubes in use: the parts in them, and capacity minus parts.
    int countSum() const;
    int spaceSum() const;
    // What a mouth with no part recorded at it shows by its tube's count: a part or empty
    // at the input, free or full at the output.
    virtual int restingMouth(const Tube *tube) const = 0;
    // The mouths in use with no part recorded at them, judged again by their tubes'
    // counts: a capacity, a count or the number of tubes changed, or a run begins. A held
    // mouth stays as it is, and so does one whose step is pending: its step judges it. So
    // a tube full by its count never shows a free mouth.
    void rejudgeMouths();
    // The tube in use whose mouth cell is, or null.
    Tube *tubeAt(const Cell *cell) const;

private:
    // The highest mouth from v up that keeps its tube in use (see cellNoRefusal), else -1.
    int lastKeptMouth(int v) const;
    // Logged and told to the error list; nothing changed.
    void refuse(const QString &refusal, const QString &key, int v, int kept, const QString &pocket) const;
    void applyIoCap(int v);
    // The settings of in: a label's file's, or the snapshot's, whose capacity goes with
    // the tubes' counts it brings and is judged with them.
    void loadSettings(const QJsonObject &in, bool snapshot);
    void loadTubes(const QJsonObject &in);
    // The step with this serial, pending at mouth idx, runs now unless it was replaced.
    void runStep(int idx, quint64 serial, const std::function<void(Cell *, Tube *)> &step);

    // The step pending at each mouth: its serial (0: none) and what the mouth held when it
    // was set.
    struct PendingStep {
        quint64 serial = 0;
        int left = 0;
    };
    mutable QRecursiveMutex m_mouthLock;
    std::array<PendingStep, mouthCount> m_pending{};
    quint64 m_lastSerial = 0;

    QList<Cell *> m_cells;
    QList<Tube *> m_tubes;
    // Read by the runs and a start's view on their own threads.
    std::atomic<int> m_cellNo{mouthCount};
    int m_ioCap = 100;
};
