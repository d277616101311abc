#pragma once

#include "Camera.h"
#include "CameraSdk.h"

#include <QMutex>
#include <QTimer>
#include <atomic>

// A Huaray industrial camera driven through the camera SDK: opened by its device user id,
// put into frame-start triggering, set up from its group of config.ini, and delivering
// every frame cut to 1024 x 1024 around the sensor's centre. Soft: a software trigger
// every 66 ms. Hard: an exposure per rising edge of Line1, which the card's compare
// trigger drives; the lower camera then numbers its frames by nozzle. The upper camera's
// frames leave turned a quarter turn counter-clockwise.
class CameraHuaray : public Camera {
    Q_OBJECT
    Q_PROPERTY(bool isHardTrigger READ isHardTrigger NOTIFY isHardTriggerChanged)

public:
    CameraHuaray(const QString &userId, QPoint lightDo, QObject *parent = nullptr);

    QString id() const override { return m_userId; }
    bool isHardTrigger() const { return m_isHardTrigger.load(); }

    // The frame's centre window as a copy (the SDK's buffer is not kept); null for a
    // record the camera cannot have sent.
    static QImage imageFromFrame(const CameraSdk::Frame *frame);
    // The frame callback; user is the camera. Runs on the SDK's thread and takes no lock.
    static void onGetFrame(CameraSdk::Frame *frame, void *user);

    // Larger sensors are no camera this machine carries: such a record is refused.
    static constexpr quint32 maxSensorSide = 16384;
    // More entries than this in an enumeration feature are not listed.
    static constexpr quint32 maxEnumEntries = 1024;

signals:
    void isHardTriggerChanged();
    void userIdChanged();

protected:
    void _startSoft() override;
    void _startHard() override;
    void _stop() override;
    void _init() override;
    void _uninit() override;
    void _exTime(double time) override;

private:
    // Every guarded SDK call: a failure stops the software trigger and throws EX_HUARAY.
    void check(int rc, const char *call);
    void onTimeout();
    void setUpFeatures();
    void dumpFeature(const char *name);
    void setIsHardTrigger(bool on);
    void notWorking() const;

    const QString m_userId;
    QTimer *m_timer;
    QMutex m_mutex;
    CameraSdk::Handle m_devHandle = nullptr;
    float m_exposureTime = 500.0f;
    std::atomic<bool> m_isHardTrigger{false};
};
