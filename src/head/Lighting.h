#pragma once

#include <QObject>
#include <functional>

// The on/off flag of one camera light. The cameras switch the lights themselves; this
// only reports each change of the flag to the callback given at construction.
class Lighting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool light READ light WRITE setLight NOTIFY lightChanged)

public:
    explicit Lighting(std::function<void()> onChange, QObject *parent = nullptr);

    bool light() const { return m_light; }
    void setLight(bool on);

signals:
    void lightChanged();

public slots:
    void onImagingStarted() {}

private:
    bool m_light = false;
};
