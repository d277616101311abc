#pragma once

#include <QObject>
#include <QPoint>

// The emergency-stop flag as the user interface shows it; only its property sets it.
class Emg : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(bool   isOn READ isOn WRITE setIsOn NOTIFY isOnChanged)
    Q_PROPERTY(QPoint io   READ io   CONSTANT)
    // clang-format on

public:
    explicit Emg(QObject *parent = nullptr) : QObject(parent) {}

    bool isOn() const { return m_isOn; }
    void setIsOn(bool on);
    QPoint io() const { return {0, 0}; }

signals:
    void isOnChanged();
    // Declared for the user interface; nothing emits it.
    void emgChanged();

private:
    bool m_isOn = false;
};
