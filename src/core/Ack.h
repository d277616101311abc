#pragma once

#include "Ex.h"
#include "Int32.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QMetaType>
#include <QPoint>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The result of one vision measurement of a part.
class Ack {
    Q_GADGET
    QML_VALUE_TYPE(ack)
    Q_PROPERTY(QString cvId READ cvId CONSTANT)
    Q_PROPERTY(qint32 parcelId READ parcelId CONSTANT)
    Q_PROPERTY(qint32 nozzleId READ nozzleId CONSTANT)
    Q_PROPERTY(double x READ x CONSTANT)
    Q_PROPERTY(double y READ y CONSTANT)
    Q_PROPERTY(double a READ a CONSTANT)
    Q_PROPERTY(double q READ q CONSTANT)
    Q_PROPERTY(bool r READ r CONSTANT)
    Q_PROPERTY(qint32 used READ used CONSTANT)
    Q_PROPERTY(QDateTime ts READ ts CONSTANT)

public:
    double x() const { return m_x; }
    double y() const { return m_y; }
    double a() const { return m_a; }
    double q() const { return m_q; }
    bool r() const { return m_r; }
    std::optional<Ex> ex() const { return exOpt; }
    qint32 used() const { return m_used; }
    QDateTime ts() const { return m_ts; }
    qint32 nozzleId() const { return m_nozzleId; }
    qint32 parcelId() const { return m_parcelId; }
    QString cvId() const { return m_cvId; }

    void setX(double x) { m_x = x; }
    void setY(double y) { m_y = y; }
    void setA(double a) { m_a = a; }
    void setQ(double q) { m_q = q; }
    void setR(bool r) { m_r = r; }
    void setUsed(qint32 used) { m_used = used; }
    void setTs(const QDateTime &ts) { m_ts = ts; }
    void setNozzleId(qint32 nozzleId) { m_nozzleId = nozzleId; }
    void setParcelId(qint32 parcelId) { m_parcelId = parcelId; }
    void setCvId(const QString &cvId) { m_cvId = cvId; }

    // Each coordinate truncated toward zero, saturating; not-a-number gives 0.
    QPoint xy() const { return QPoint(truncateToInt32(m_x), truncateToInt32(m_y)); }

    // The measurement's error when it failed with one; the vision code sets it directly.
    std::optional<Ex> exOpt;

    // Measured values compare fuzzily; ex and the identifiers are not part of equality.
    friend bool operator==(const Ack &l, const Ack &r);
    friend bool operator!=(const Ack &l, const Ack &r) { return !(l == r); }

private:
    double m_x = 0.0;
    double m_y = 0.0;
    double m_a = 0.0;
    double m_q = 0.0;
    bool m_r = false;
    qint32 m_used = 0;
    QDateTime m_ts;
    qint32 m_nozzleId = -1;
    qint32 m_parcelId = -1;
    QString m_cvId;
};
Q_DECLARE_METATYPE(Ack)

QDebug operator<<(QDebug dbg, const Ack &ack);

QJsonObject ackToJson(const Ack &ack);
Ack ackFromJson(const QJsonObject &json);
// The JSON form as indented UTF-8 text, as records and snapshots keep it; the reader
// takes anything that is not a JSON object as an empty one.
QByteArray ackToJsonText(const Ack &ack);
Ack ackFromJsonText(const QByteArray &text);
