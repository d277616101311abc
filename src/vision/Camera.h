#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

class Config;
class Adlink;

// One camera as the vision hub drives it: started on a software or a hardware trigger,
// stopped, its light switched, its exposure set; it delivers 1024 x 1024 frames. It knows
// nothing of scenes, matchers or parts.
class Camera : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)

public:
    Camera(QPoint lightDo, QObject *parent = nullptr);

    QPoint lightDo() const { return m_lightDo; }
    Q_INVOKABLE virtual QString id() const = 0;

    // The class the configuration names for a position: "Huaray" (exactly) asks for the
    // SDK camera, anything else gets the simulated one.
    static Camera *create(const QString &use, const QString &id, QPoint lightDo);

signals:
    void newFrame(QImage image);
    // A frame taken on a hardware trigger of an on-the-fly pass: the n-th trigger of the
    // pass shows the part of nozzle 4 - n.
    void newFrameWithId(QImage image, qint32 nozzleId);

public slots:
    // Always stops first, whatever mode the camera was in.
    void onCameraStart(bool hard);
    void onCameraStop();
    void onCameraInit();
    void onCameraUninit();
    void onLightOn(bool on);
    void onExTimeUpdated(double time);

protected:
    virtual void _startSoft() = 0;
    virtual void _startHard() = 0;
    virtual void _stop() = 0;
    virtual void _init() {}
    virtual void _uninit() {}
    // Writes the camera's light output on the motion card.
    virtual void _lightOn(bool on);
    virtual void _exTime(double) {}

    // The compare positions the card has fired in the current pass.
    static qint32 cardTriggerCount();

private:
    const QPoint m_lightDo;
};
