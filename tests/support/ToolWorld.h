#pragma once

#include "HeadWorld.h"
#include "PlacedMode.h"
#include "auto/AutoAny.h"
#include "head/Head.h"
#include "vision/XImage.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QTimer>
#include <optional>

// A camera on its own beat, as the simulated one delivers every 500 ms whatever the head
// does: every period it hands the hub a frame of one grey shade (1 to 250, in turn) and
// notes where the head stood when the frame was taken. A frame's shade then tells where
// it was taken, so a test sees whether a picture shows the place after a move or the way
// there. Runs on the test's thread, which must serve its events.
class PositionFrames : public QObject {
public:
    PositionFrames(XImage &hub, Head &head, int periodMs) : m_hub(hub), m_head(head)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { deliver(); });
        m_timer.start(periodMs);
    }

    // Where the head stood for the frame of this shade.
    std::optional<QPointF> at(int shade) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_at.constFind(shade);
        return it == m_at.cend() ? std::nullopt : std::optional<QPointF>(*it);
    }
    // Whether the frame of this shade was taken within 0.01 mm of where.
    bool takenAt(int shade, QPointF where) const
    {
        const std::optional<QPointF> pos = at(shade);
        return pos && std::abs(pos->x() - where.x()) < 0.01 && std::abs(pos->y() - where.y()) < 0.01;
    }

private:
    void deliver()
    {
        const QPointF pos = m_head.xyPos();
        const int shade = m_next++ % 250 + 1;
        {
            QMutexLocker lock(&m_mutex);
            m_at.insert(shade, pos);
        }
        QImage frame(1024, 1024, QImage::Format_Grayscale8);
        frame.fill(shade);
        m_hub.onNewFrame(frame);
    }

    XImage &m_hub;
    Head &m_head;
    QTimer m_timer;
    mutable QMutex m_mutex;
    QHash<int, QPointF> m_at;
    int m_next = 0;
};

// The simulated head for the operator's camera tools: a hub with the given matchers (in
// scene order from scene 1) fed by PositionFrames at the simulated camera's beat, and the
// any-job mode on a thread of its own, all in objectRegistry. One per test executable.
struct ToolWorld {
    explicit ToolWorld(const QList<Cv *> &matchers = {}) : machine(0.1)
    {
        machine.vision = std::make_unique<XImage>(nullptr, nullptr, matchers);
        objectRegistry.imageVision = machine.vision.get();
        frames = std::make_unique<PositionFrames>(*machine.vision, *machine.head, 500);
        objectRegistry.autoAny = &any.mode;
    }
    ~ToolWorld()
    {
        objectRegistry.autoAny = nullptr;
        frames.reset();
    }

    ActiveObject &active() { return *machine.sim.activeObject; }
    XRay &xray() { return *machine.sim.xray; }
    Head &head() { return *machine.head; }

    HeadWorld machine;
    std::unique_ptr<PositionFrames> frames;
    Placed<AutoAny> any;
};
