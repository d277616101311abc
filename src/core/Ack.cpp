/*
 * Compares, logs and converts measurement results to and from JSON. The text functions wrap the
 * object functions, so both forms share one set of keys and defaults. The identifiers cvId,
 * nozzleId and parcelId are not written, so an Ack read back has their defaults.
 */
#include "Ack.h"

#include <QJsonDocument>

bool operator==(const Ack &l, const Ack &r)
{
    // qFuzzyCompare is relative to the smaller value, so 0.0 matches only another zero. The time
    // is compared exactly, milliseconds included.
    return qFuzzyCompare(l.m_x, r.m_x) && qFuzzyCompare(l.m_y, r.m_y) && qFuzzyCompare(l.m_a, r.m_a) &&
           qFuzzyCompare(l.m_q, r.m_q) && l.m_r == r.m_r && l.m_used == r.m_used && l.m_ts == r.m_ts;
}

QDebug operator<<(QDebug dbg, const Ack &ack)
{
    QDebugStateSaver saver(dbg);
    dbg.noquote() << QStringLiteral("x %1, y %2, a %3, q %4, r %5, time %6.")
                         .arg(ack.x(), 0, 'f', 0)
                         .arg(ack.y(), 0, 'f', 0)
                         .arg(ack.a(), 0, 'f', 1)
                         .arg(ack.q(), 0, 'f', 3)
                         .arg(int(ack.r()))
                         .arg(ack.used());
    return dbg;
}

QJsonObject ackToJson(const Ack &ack)
{
    // The time is kept in whole seconds: 12.750 s after the epoch is stored as 12 and reads back
    // as 12.000, which operator== counts as different.
    QJsonObject json{
        {QStringLiteral("x"), ack.x()},       {QStringLiteral("y"), ack.y()},
        {QStringLiteral("a"), ack.a()},       {QStringLiteral("q"), ack.q()},
        {QStringLiteral("r"), ack.r()},       {QStringLiteral("ts"), ack.ts().toSecsSinceEpoch()},
        {QStringLiteral("used"), ack.used()},
    };
    if (ack.exOpt)
        json.insert(QStringLiteral("ex"), exToJson(*ack.exOpt));
    return json;
}

Ack ackFromJson(const QJsonObject &json)
{
    Ack ack;
    ack.setX(json.value(QStringLiteral("x")).toDouble(0.0));
    ack.setY(json.value(QStringLiteral("y")).toDouble(0.0));
    ack.setA(json.value(QStringLiteral("a")).toDouble(0.0));
    ack.setQ(json.value(QStringLiteral("q")).toDouble(0.0));
    ack.setR(json.value(QStringLiteral("r")).toBool(false));
    ack.setUsed(json.value(QStringLiteral("used")).toInt(0));
    // A missing time becomes the epoch, not an invalid date.
    ack.setTs(QDateTime::fromSecsSinceEpoch(json.value(QStringLiteral("ts")).toInteger(0)));
    if (json.contains(QStringLiteral("ex")))
        ack.exOpt = exFromJson(json.value(QStringLiteral("ex")).toObject());
    return ack;
}

QByteArray ackToJsonText(const Ack &ack)
{
    return QJsonDocument(ackToJson(ack)).toJson(QJsonDocument::Indented);
}

Ack ackFromJsonText(const QByteArray &text)
{
    return ackFromJson(QJsonDocument::fromJson(text).object());
}
