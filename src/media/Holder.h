#pragma once

#include <QColor>
#include <QObject>
#include <atomic>

class Parcel;

// A place that holds at most one part: a medium's cell, a nozzle, a socket. What it
// holds is one id: -2 free, -1 unavailable, 0 a part without record, above 0 the
// parcel id of the part's record. A part moves by takePayload here and setPayload there.
class Holder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int payloadId READ payloadId WRITE setPayloadId NOTIFY payloadIdChanged)
    Q_PROPERTY(int lastPayloadId READ lastPayloadId WRITE setLastPayloadId NOTIFY lastPayloadIdChanged)
    Q_PROPERTY(int code READ code NOTIFY codeChanged)

public:
    // The colour a place shows: grey when not used, then by what it holds and, for a
    // part with a record, by its result (purple when the record is missing).
    QColor placeColor(bool isUsed) const;

    static constexpr int Free = -2;
    static constexpr int Unavailable = -1;

    explicit Holder(QObject *parent = nullptr);

    int payloadId() const { return m_payloadId.load(); }
    int lastPayloadId() const { return m_lastPayloadId.load(); }
    void setPayloadId(int id);
    void setLastPayloadId(int id);

    // Puts a part here: the payload and the last payload both become id.
    void setPayload(int id);
    // Takes the part away; the last payload keeps its id.
    int takePayload();

    bool isEmpty() const { return payloadId() < -1; }
    bool isUnEmpty() const { return payloadId() >= -1; }
    bool isLoaded() const { return payloadId() >= 0; }
    bool isUnloaded() const { return payloadId() < 0; }
    bool isRegistered() const { return payloadId() > 0; }
    bool isUnregistered() const { return payloadId() < 1; }

    // The held part's record. Callers test isRegistered first: calling these on a
    // holder without a registered part ends the process.
    Parcel *payload() const;
    bool isBurnt() const;
    bool isNew() const;
    bool isPass() const;

    // -2 unless a registered part is here, else its record's retCode. Read from the
    // user interface while a run moves parts, so the id is read once.
    int code() const;

signals:
    void payloadIdChanged();
    void lastPayloadIdChanged();
    void codeChanged();

private:
    // The held id, after checking the caller kept the precondition.
    int registeredId() const;

    std::atomic<qint32> m_payloadId{Free};
    std::atomic<qint32> m_lastPayloadId{Free};
};
