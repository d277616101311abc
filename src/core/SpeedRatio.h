#pragma once

#include <QDebug>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

// Three fractions (1 for full speed) that scale a SpeedPattern member by member.
class SpeedRatio {
    Q_GADGET
    QML_VALUE_TYPE(speedRatio)
    Q_PROPERTY(double vel READ vel CONSTANT)
    Q_PROPERTY(double acc READ acc CONSTANT)
    Q_PROPERTY(double dec READ dec CONSTANT)

public:
    SpeedRatio() = default;
    SpeedRatio(double vel, double acc, double dec) : m_vel(vel), m_acc(acc), m_dec(dec) {}

    double vel() const { return m_vel; }
    double acc() const { return m_acc; }
    double dec() const { return m_dec; }
    void setVel(double vel) { m_vel = vel; }
    void setAcc(double acc) { m_acc = acc; }
    void setDec(double dec) { m_dec = dec; }

    // Exact on purpose: a ratio is configuration, not a measurement.
    friend bool operator==(const SpeedRatio &a, const SpeedRatio &b)
    {
        return a.m_vel == b.m_vel && a.m_acc == b.m_acc && a.m_dec == b.m_dec;
    }
    friend bool operator!=(const SpeedRatio &a, const SpeedRatio &b) { return !(a == b); }

private:
    double m_vel = 0.0;
    double m_acc = 0.0;
    double m_dec = 0.0;
};
Q_DECLARE_METATYPE(SpeedRatio)

// "acc vel dec", the same order as SpeedPattern.
QDebug operator<<(QDebug dbg, const SpeedRatio &ratio);
