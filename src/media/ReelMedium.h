#pragma once

#include "Io.h"

#include <QMutex>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class Reel;

// A medium on a tape whose mechanism moves in the background while the head works:
// one reel that counts the parts, the stepping flag the run waits on, and the failure
// of a background move kept until the run's next phase raises it.
class ReelMedium : public Io {
    Q_OBJECT
    Q_PROPERTY(int cellNo READ cellNo WRITE setCellNo NOTIFY cellNoChanged)
    Q_PROPERTY(int ioCap READ ioCap WRITE setIoCap NOTIFY ioCapChanged FINAL)

public:
    ~ReelMedium() override;

    Reel *reel() const { return m_reel; }
    bool isStepping() const { return m_isStepping.load(); }
    // The tape's moves made: a step refused (a held pocket at the station) or one with
    // nothing to move makes none. What a run counts as this medium's work.
    quint64 advances() const { return m_advances.load(); }
    std::optional<Ex> stepError() const;

    int cellNo() const { return m_cellNo; }
    void setCellNo(int v);
    int ioCap() const { return m_ioCap; }
    void setIoCap(int v);

    // The settings form and each pocket's part: a held pocket and a part on the tape
    // stay where they are whatever is stored or closed.
    int ioSnapshotStore(QJsonObject &out) override;
    int ioSnapshotLoad(const QJsonObject &in) override;
    int ioStore(QJsonObject &out) override;
    // The settings alone (a label's file): the reel's count is the parts on it, the
    // machine's as the parts in the pockets are, and only the snapshot brings it back.
    int ioLoad(const QJsonObject &in) override;
    // The reel's count as a pick or place left it, told to the views; one above the
    // capacity (counted by a version that let it pass) is kept and named.
    void setFillCount(int count);

signals:
    void cellNoChanged();
    void ioCapChanged();

protected:
    ReelMedium(const QString &tag, const QString &name, int cellNo, QObject *parent);

    // What a new capacity does to the reel.
    virtual void applyIoCap(int v) = 0;
    // Reads "ioCap" and, with counts, "reels"; a value that is not a whole number within
    // its range (a count within the reel's capacity) keeps the current one and is logged.
    void loadReels(const QJsonObject &in, bool counts);

    // Hands work to the pool under the worker id and keeps the medium stepping until it
    // ends. Moves of one medium never overlap: a task waits for the one before it. With
    // keepError the failure waits in stepError; else it goes to the error sink.
    // The caller holds stepMutex.
    void startStepping(int worker, std::function<void()> work, bool keepError);
    // Gives up waiting: the task still running ends on its own.
    void abandonStepping() { m_isStepping.store(false); }
    // Throws the kept failure once.
    void raiseStepError();
    void clearStepError();
    bool isHalting() const;
    void announceCounts();
    // The motion of one step has been made.
    void noteAdvance() { ++m_advances; }

    QMutex m_stepMutex;

private:
    Reel *m_reel = nullptr;
    std::atomic<bool> m_isStepping{false};
    std::atomic<int> m_tasks{0};
    std::atomic<quint64> m_advances{0};
    std::mutex m_motorMutex;
    mutable QMutex m_errorMutex;
    std::optional<Ex> m_stepError;
    int m_cellNo;
    int m_ioCap = 100;
};
