#pragma once

#include "SyntheticImages.h"
#include "vision/CameraFake.h"

#include <QMutex>
#include <QThread>
#include <array>

// The simulated lower camera of an on-the-fly pass, on a thread of its own, whose
// triggered frames are the test's pictures: the frame for nozzle n is frames[n], so a
// measurement made on another nozzle's frame shows in its offset.
class PassCamera : public CameraFake {
public:
    explicit PassCamera(QPoint lightDo) : CameraFake(QStringLiteral("lower"), lightDo)
    {
        moveToThread(&m_thread);
        m_thread.start();
    }
    ~PassCamera() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    QImage frame(int nozzleId) const
    {
        QMutexLocker lock(&m_mutex);
        return m_frames.at(size_t(nozzleId));
    }
    void setFrame(int nozzleId, const QImage &frame)
    {
        QMutexLocker lock(&m_mutex);
        m_frames.at(size_t(nozzleId)) = frame;
    }

    // A part seen from below for each nozzle, each moved by its own whole pixels from the
    // centre of a size x size frame; the template is the centred window of the unmoved
    // part, as teaching cuts it.
    struct Pass {
        QImage templ;
        std::array<QPoint, 4> shifts;
    };
    Pass showParts(int size, int templSize, const std::array<QPoint, 4> &shifts)
    {
        const cv::Mat part =
            synthetic::chip(size, size, size / 2, size / 2, templSize * 5 / 8, templSize * 3 / 8, 44);
        for (int n = 0; n < 4; ++n)
            setFrame(n, synthetic::toQImage(
                            synthetic::moved(part, shifts[size_t(n)].x(), shifts[size_t(n)].y(), 0.0, 0, 0)));
        const int corner = size / 2 - templSize / 2;
        return {synthetic::toQImage(part(cv::Rect(corner, corner, templSize, templSize))), shifts};
    }

protected:
    QImage _triggeredFrame(qint32 nozzleId) const override
    {
        QMutexLocker lock(&m_mutex);
        return nozzleId >= 0 && nozzleId < 4 ? m_frames.at(size_t(nozzleId)) : QImage();
    }

private:
    QThread m_thread;
    mutable QMutex m_mutex;
    std::array<QImage, 4> m_frames;
};
