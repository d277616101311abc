/*
 * Keeps an adapter's counters, identity and dates, and offers each to QML as a writable property
 * with a change signal. C++ code makes the object; QML can use one it is given but cannot create
 * it. Values enter through the setters, which emit only on a real change, and bindings then read
 * them back through the getters. There is no locking, so reads and writes belong on one thread.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The record of the socket adapter mounted on one programmer unit, as the unit
// reports it in its hardware information. Its parent is the unit that made it.
class Adapter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("No No No.")
    // clang-format off
    Q_PROPERTY(QString   adapterName  READ adapterName  WRITE setAdapterName  NOTIFY adapterNameChanged)
    Q_PROPERTY(int       pass         READ pass         WRITE setPass         NOTIFY passChanged)
    Q_PROPERTY(int       fail         READ fail         WRITE setFail         NOTIFY failChanged)
    Q_PROPERTY(int       limit        READ limit        WRITE setLimit        NOTIFY limitChanged)
    Q_PROPERTY(int       pressed      READ pressed      WRITE setPressed      NOTIFY pressedChanged)
    Q_PROPERTY(QString   serialNumber READ serialNumber WRITE setSerialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(QDateTime expireDate   READ expireDate   WRITE setExpireDate   NOTIFY expireDateChanged)
    Q_PROPERTY(QDateTime mfgDate      READ mfgDate      WRITE setMfgDate      NOTIFY mfgDateChanged)
    Q_PROPERTY(int       cellNumber   READ cellNumber   WRITE setCellNumber   NOTIFY cellNumberChanged)
    Q_PROPERTY(bool      matched      READ matched      WRITE setMatched      NOTIFY matchedChanged)
    Q_PROPERTY(QString   adapterId    READ adapterId    WRITE setAdapterId    NOTIFY adapterIdChanged)
    // clang-format on

public:
    // A parent, when given, deletes this object along with itself.
    explicit Adapter(QObject *parent = nullptr);

    int pass() const { return m_pass; }
    int fail() const { return m_fail; }
    int limit() const { return m_limit; }
    int pressed() const { return m_pressed; }
    bool matched() const { return m_matched; }
    // Strings and dates are returned by value, so a caller's copy does not follow later changes.
    QString adapterId() const { return m_adapterId; }
    QString adapterName() const { return m_adapterName; }
    QString serialNumber() const { return m_serialNumber; }
    QDateTime expireDate() const { return m_expireDate; }
    QDateTime mfgDate() const { return m_mfgDate; }
    int cellNumber() const { return m_cellNumber; }

    // A setter must go on emitting its own signal, or QML bindings to that property keep showing
    // the old value.
    void setPass(int v);
    void setFail(int v);
    void setLimit(int v);
    void setPressed(int v);
    void setMatched(bool v);
    void setAdapterId(const QString &v);
    void setAdapterName(const QString &v);
    void setSerialNumber(const QString &v);
    void setExpireDate(const QDateTime &v);
    void setMfgDate(const QDateTime &v);
    void setCellNumber(int v);

signals:
    // The signals carry no value; a receiver calls the getter.
    void passChanged();
    void failChanged();
    void limitChanged();
    void pressedChanged();
    void matchedChanged();
    void adapterIdChanged();
    void adapterNameChanged();
    void serialNumberChanged();
    void expireDateChanged();
    void mfgDateChanged();
    void cellNumberChanged();

private:
    // The counters start at 0, so a first report of 0 emits nothing.
    int m_pass = 0;
    int m_fail = 0;
    int m_limit = 0;
    int m_pressed = 0;
    bool m_matched = false;
    QString m_adapterId;
    QString m_adapterName;
    QString m_serialNumber;
    // Both dates are invalid until set, which isValid() on the returned value shows.
    QDateTime m_expireDate;
    QDateTime m_mfgDate;
    // Reads as 4 until a setter changes it; setting 4 first emits nothing.
    int m_cellNumber = 4;
};
