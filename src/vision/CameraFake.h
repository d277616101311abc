#pragma once

#include "Camera.h"
#include "core/TriggeredCamera.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QTimer>

// The simulated camera: cuts 1024 x 1024 frames out of a fixed picture of the work area
// ("<id>.jpeg" in the working directory) where the head stands, so a taught position shows
// the same part of the picture every time. Soft frames come every 500 ms, hard frames
// whenever the card simulator fires an armed trigger position.
class CameraFake : public Camera, public TriggeredCamera {
    Q_OBJECT
    Q_PROPERTY(bool isHardTrigger READ isHardTrigger NOTIFY isHardTriggerChanged)

public:
    CameraFake(const QString &id, QPoint lightDo, QObject *parent = nullptr);

    QString id() const override { return m_id; }
    bool isHardTrigger() const { return m_isHardTrigger; }
    bool hasPicture() const { return !m_picture.isNull(); }

    // Called by the card simulator on its moving thread, once per fired compare
    // position, after it has counted it.
    void triggerred() override;

    // The frame for the head's current position and the current scene's scale.
    QImage _makeFrame(bool hard) const;
    // The same for a given head position (mm) and scale (pixels per mm).
    QImage _makeFrameAt(QPointF head, double ppmm, bool hard) const;

    // The picture's column 0 lies at this head X, its row 0 at head Y = -100.
    static constexpr double xMin = -25.0;
    static constexpr double xMax = 830.0;

signals:
    void isHardTriggerChanged();
    void cameraIdChanged();

protected:
    // The frame a trigger delivers for a nozzle; tests put pictures of their own here.
    virtual QImage _triggeredFrame(qint32 nozzleId) const;

    void _startSoft() override;
    void _startHard() override;
    void _stop() override;

private:
    void setIsHardTrigger(bool on);

    const QString m_id;
    QImage m_picture;
    QTimer *m_timer;
    const QSize m_frameSize{1024, 1024};
    bool m_isHardTrigger = false;
};
