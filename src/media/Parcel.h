#pragma once

#include "core/Ack.h"
#include "core/Ex.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Cell;
class Device;
class Io;
class Socket;

// The stored fields a setter marks dirty before it compares:
// X(type, name, Name, initial value)
#define PARCEL_DIRTY_TABLE(X)                                                                                \
    X(QDateTime, pickAt, PickAt, QDateTime())                                                                \
    X(QDateTime, startAt, StartAt, QDateTime())                                                              \
    X(QDateTime, stopAt, StopAt, QDateTime())                                                                \
    X(QDateTime, placeAt, PlaceAt, QDateTime())                                                              \
    X(int, outNozzleId, OutNozzleId, -1)                                                                     \
    X(int, inNozzleId, InNozzleId, -1)                                                                       \
    X(int, idDestSocket, IdDestSocket, -1)                                                                   \
    X(int, idDestDevice, IdDestDevice, -1)                                                                   \
    X(int, idDevice, IdDevice, -1)                                                                           \
    X(int, idSocket, IdSocket, -1)                                                                           \
    X(int, idOutCell, IdOutCell, -1)                                                                         \
    X(int, idOut, IdOut, -1)                                                                                 \
    X(int, idDestCell, IdDestCell, -1)                                                                       \
    X(int, idDestOut, IdDestOut, -1)                                                                         \
    X(int, idInCell, IdInCell, -1)                                                                           \
    X(int, idIn, IdIn, -1)                                                                                   \
    X(int, retCode, RetCode, -1)                                                                             \
    X(int, mark, Mark, -1)                                                                                   \
    X(int, embed, Embed, -1)                                                                                 \
    X(Ack, offsetSocket, OffsetSocket, Ack())                                                                \
    X(Ack, offsetOutCell, OffsetOutCell, Ack())                                                              \
    X(int, redoCount, RedoCount, -1)                                                                         \
    X(bool, isDone, IsDone, false)

// The fields whose setters leave isDirty alone (duration compares fuzzily).
#define PARCEL_PLAIN_TABLE(X)                                                                                \
    X(QString, sessionName, SessionName, QString())                                                          \
    X(double, duration, Duration, 0.0)                                                                       \
    X(int, pin3d, Pin3d, -1)                                                                                 \
    X(bool, destFails, DestFails, false)

// The names of the places a parcel came from and went to, resolved on every read:
// X(name, the id whose change announces it)
#define PARCEL_NAME_TABLE(X)                                                                                 \
    X(DestSocket, idDestSocket)                                                                              \
    X(DestDevice, idDestDevice)                                                                              \
    X(Device, idDevice)                                                                                      \
    X(Socket, idSocket)                                                                                      \
    X(OutCell, idOutCell)                                                                                    \
    X(Out, idOut)                                                                                            \
    X(DestCell, idDestCell)                                                                                  \
    X(DestOut, idDestOut)                                                                                    \
    X(InCell, idInCell)                                                                                      \
    X(In, idIn)

// The record of one part from its pick at the input to its output. The parcel store
// owns it and writes it as a table row while it is dirty.
class Parcel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int parcelId READ parcelId WRITE setParcelId NOTIFY parcelIdChanged)
    Q_PROPERTY(bool isDirty READ isDirty WRITE setIsDirty NOTIFY isDirtyChanged)
#define PARCEL_PROPERTY(type, name, Name, init)                                                              \
    Q_PROPERTY(type name READ name WRITE set##Name NOTIFY name##Changed)
    PARCEL_DIRTY_TABLE(PARCEL_PROPERTY)
    PARCEL_PLAIN_TABLE(PARCEL_PROPERTY)
#undef PARCEL_PROPERTY
#define PARCEL_NAME_PROPERTY(Name, id) Q_PROPERTY(QString Name READ name##Name NOTIFY id##Changed)
    PARCEL_NAME_TABLE(PARCEL_NAME_PROPERTY)
#undef PARCEL_NAME_PROPERTY

public:
    explicit Parcel(QObject *parent = nullptr);
    Parcel(int parcelId, QObject *parent);

    int parcelId() const
    {
        return m_parcelId;
    }
    void setParcelId(int parcelId);
    bool isDirty() const
    {
        return m_isDirty;
    }
    void setIsDirty(bool isDirty);

#define PARCEL_ACCESSORS(type, name, Name, init)                                                             \
    type name() const                                                                                        \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }                                                                                                        \
    void set##Name(const type &value);
    PARCEL_DIRTY_TABLE(PARCEL_ACCESSORS)
    PARCEL_PLAIN_TABLE(PARCEL_ACCESSORS)
#undef PARCEL_ACCESSORS

    // The vision jobs' states (0 none, 1 running, 2 done), each under a mutex of its own.
    int cvSocketStatus() const;
    void setCvSocketStatus(int status);
    int cvOutCellStatus() const;
    void setCvOutCellStatus(int status);

    // Returns once the socket vision job is not running; throws on halt and, unless
    // TOVRA_NOCVTO is "OFF", when it runs longer than the limit.
    void waitCvSocketDone() const;
    // The limit of that wait, 5000 ms; tests shorten it.
    void setCvSocketWaitLimit(int ms)
    {
        m_cvSocketWaitLimitMs = ms;
    }

    // The programmer units and their working sockets named by the stored ids;
    // EX_GENERIC when an id names none.
    Device *ptDevice() const;
    Device *ptDestDevice() const;
    Socket *ptSocket() const;
    Socket *ptDestSocket() const;

    // The media and cells named by the stored ids; EX_GENERIC when an id names none.
    Io *ptIn() const;
    Cell *ptInCell() const;
    Io *ptOut() const;
    Cell *ptOutCell() const;
    Io *ptDestOut() const;
    Cell *ptDestCell() const;

    // list[id], or EX_GENERIC "!_<listName>.length() [n] <= (_id) [id]" after a critical
    // record of this parcel.
    template <typename T> T *entryAt(const QList<T *> &list, int id, const char *listName) const
    {
        if (id >= 0 && id < list.size())
            return list.at(id);
        failOutOfRange(list.size(), id, listName);
    }

    // One line with every stored field, as the log shows a parcel.
    QString debugText() const;

#define PARCEL_NAME_READ(Name, id) QString name##Name() const;
    PARCEL_NAME_TABLE(PARCEL_NAME_READ)
#undef PARCEL_NAME_READ

signals:
    void parcelIdChanged();
    void isDirtyChanged();
#define PARCEL_SIGNAL(type, name, Name, init) void name##Changed();
    PARCEL_DIRTY_TABLE(PARCEL_SIGNAL)
    PARCEL_PLAIN_TABLE(PARCEL_SIGNAL)
#undef PARCEL_SIGNAL

private:
    [[noreturn]] void failOutOfRange(qsizetype length, int id, const char *listName) const;
    // A name property's text; a failed resolution reads as empty text, logged.
    template <typename Resolve> QString nameOf(Resolve resolve, const char *property) const;

    int m_parcelId = -1;
    bool m_isDirty = false;
#define PARCEL_MEMBER(type, name, Name, init) type m_##name = init;
    PARCEL_DIRTY_TABLE(PARCEL_MEMBER)
    PARCEL_PLAIN_TABLE(PARCEL_MEMBER)
#undef PARCEL_MEMBER

    mutable QMutex m_cvSocketMutex;
    int m_cvSocketStatus = 0;
    mutable QMutex m_cvOutCellMutex;
    int m_cvOutCellStatus = 0;
    int m_cvSocketWaitLimitMs = 5000;
};

QDebug operator<<(QDebug dbg, const Parcel &parcel);
