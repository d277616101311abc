#pragma once

#include "Auto.h"

#include <QPoint>
#include <QPointF>
#include <functional>

class Cell;
class Device;
class Socket;

// Re-teaches taught positions with the upper camera: one cell, one socket, the used
// sockets of one unit, or every unit.
class AutoVision : public Auto {
    Q_OBJECT

public:
    explicit AutoVision(QObject *parent = nullptr);

    // Each 0 when the run was started, -1 when another mode is running (the job of
    // the last accepted start is then kept).
    qint32 startAll() override;
    qint32 startCell(Cell *cell);
    qint32 startDevice(Device *device);
    qint32 startSocket(Socket *socket);
    std::optional<RunStart::Mode> startMode() const override { return RunStart::Mode::Measuring; }

    // The measuring passes over one target, on the mode's thread: 0 when the new
    // position is stored, -1 when a failed match (reported) left the old one; an Ex
    // ends the run (offset beyond the limit, halt, the socket's time limit).
    int saveOrdXYWithCv(Cell *cell);
    int saveOrdXYWithCv(Device *device);
    int saveOrdXYWithCv(Socket *socket);

protected:
    void _start() override;

public:
    static constexpr double maxOffsetMm = 4.0;
    static constexpr double cellSettleMm = 0.05;
    static constexpr double socketSettleMm = 0.04;
    static constexpr qint64 socketLimitMs = 5000;

private:
    // Moves the camera by the measured offset until it settles below settleMm; true
    // when it did, false when a match failed. note logs each offset; afterMove checks
    // the requests after each move.
    bool _centre(const QString &name, double settleMm, const std::function<void(QPoint, QPointF)> &note,
                 const std::function<void()> &afterMove);
    qint32 startJob(std::function<void()> work);

    std::function<void()> job;
};
