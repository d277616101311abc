#pragma once

#include "SpeedRatio.h"

#include <QDebug>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

// Speed, acceleration and deceleration of a move profile, in the card's units.
class SpeedPattern {
    Q_GADGET
    QML_VALUE_TYPE(speedPattern)
    Q_PROPERTY(qint32 vel READ vel CONSTANT)
    Q_PROPERTY(qint32 acc READ acc CONSTANT)
    Q_PROPERTY(qint32 dec READ dec CONSTANT)

public:
    SpeedPattern() = default;
    SpeedPattern(qint32 vel, qint32 acc, qint32 dec) : m_vel(vel), m_acc(acc), m_dec(dec) {}

    qint32 vel() const { return m_vel; }
    qint32 acc() const { return m_acc; }
    qint32 dec() const { return m_dec; }
    void setVel(qint32 vel) { m_vel = vel; }
    void setAcc(qint32 acc) { m_acc = acc; }
    void setDec(qint32 dec) { m_dec = dec; }

    // Member by member, each product truncated toward zero.
    SpeedPattern &scale(const SpeedRatio &ratio);

    friend bool operator==(const SpeedPattern &a, const SpeedPattern &b)
    {
        return a.m_vel == b.m_vel && a.m_acc == b.m_acc && a.m_dec == b.m_dec;
    }
    friend bool operator!=(const SpeedPattern &a, const SpeedPattern &b) { return !(a == b); }

private:
    qint32 m_vel = 0;
    qint32 m_acc = 0;
    qint32 m_dec = 0;
};
Q_DECLARE_METATYPE(SpeedPattern)

// "acc vel dec": acceleration first, as the motion logs have always shown it.
QDebug operator<<(QDebug dbg, const SpeedPattern &pattern);
