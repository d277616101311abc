#pragma once

#include "Auto.h"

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

    // The measuring passes over one target, on the mode's thread; 0 when done, an Ex
    // otherwise.
    int saveOrdXYWithCv(Cell *cell);
    int saveOrdXYWithCv(Device *device);
    int saveOrdXYWithCv(Socket *socket);

protected:
    void _start() override;

private:
    qint32 startJob(std::function<void()> work);

    std::function<void()> job;
};
