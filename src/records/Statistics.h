#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The counters of one production scope: its name, the ordered quantity and how it is
// counted, the parts passed and failed, the seconds in production, the per-unit socket
// counters and the configuration that opened it. One row per scope name in a table of
// the "sessions" connection, written at every session end.
//
// The object lives on the user-interface thread. The production run's thread calls the
// pass and fail setters, setCounter, remaining and isQtyReached directly; a
// configuration and the timer part of a session's begin and end reach the owner's
// thread through blocking self-signals. Every field is read and written under one lock,
// so each read and write is whole; signals go out after the lock is released. A new
// configuration, a row read back and a reset replace the fields in one step: the run
// and the records see the scope before or after, never half of it.
class Statistics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    // clang-format off
    Q_PROPERTY(int       pass           READ pass           WRITE setPass           NOTIFY passChanged)
    Q_PROPERTY(int       fail           READ fail           WRITE setFail           NOTIFY failChanged)
    Q_PROPERTY(int       used           READ used           WRITE setUsed           NOTIFY usedChanged)
    Q_PROPERTY(int       uph            READ uph                                    NOTIFY uphChanged)
    Q_PROPERTY(int       uphMinUsed     READ uphMinUsed     WRITE setUphMinUsed     NOTIFY uphMinUsedChanged)
    Q_PROPERTY(int       uphMinPass     READ uphMinPass     WRITE setUphMinPass     NOTIFY uphMinPassChanged)
    Q_PROPERTY(int       qty            READ qty            WRITE setQty            NOTIFY qtyChanged)
    Q_PROPERTY(bool      isTotal        READ isTotal        WRITE setIsTotal        NOTIFY isTotalChanged)
    Q_PROPERTY(QDateTime startAt        READ startAt        WRITE setStartAt        NOTIFY startAtChanged)
    Q_PROPERTY(QDateTime stopAt         READ stopAt         WRITE setStopAt         NOTIFY stopAtChanged)
    Q_PROPERTY(QDateTime latestUpdateAt READ latestUpdateAt WRITE setLatestUpdateAt NOTIFY latestUpdateAtChanged)
    Q_PROPERTY(qint32    rowid          READ rowid          WRITE setRowid          NOTIFY rowidChanged)
    Q_PROPERTY(QString   name           READ name           WRITE setName           NOTIFY nameChanged)
    Q_PROPERTY(QString   confRep        READ confRep        WRITE setConfRep        NOTIFY confRepChanged)
    Q_PROPERTY(double    ratio          READ ratio                                  NOTIFY ratioChanged)
    // clang-format on

public:
    explicit Statistics(const QString &table, QObject *parent = nullptr);

    QString table() const { return m_table; }

    int pass() const;
    int fail() const;
    int used() const;
    int uph() const;
    int uphMinUsed() const;
    int uphMinPass() const;
    int qty() const;
    bool isTotal() const;
    QDateTime startAt() const;
    QDateTime stopAt() const;
    QDateTime latestUpdateAt() const;
    qint32 rowid() const;
    QString name() const;
    QString confRep() const;
    double ratio() const;
    QJsonObject counter() const;

    void setPass(int pass);
    void setFail(int fail);
    void setUsed(int used);
    void setUphMinUsed(int seconds);
    void setUphMinPass(int passes);
    void setQty(int qty);
    void setIsTotal(bool isTotal);
    void setStartAt(const QDateTime &at);
    void setStopAt(const QDateTime &at);
    void setLatestUpdateAt(const QDateTime &at);
    void setRowid(qint32 rowid);
    void setName(const QString &name);
    void setConfRep(const QString &confRep);

    // One part more passed (or failed); the count stops at the int limit.
    void countOne(bool passed);
    // Writes the row as it stands with one part more passed (or failed), leaving the
    // count as it is: the caller raises it with countOne once the write has committed,
    // so the count shown is never one the database does not hold.
    void storeCounted(bool passed);

    // Whoever writes the scope's row or raises its counts holds this: one writer at a
    // time, so a store never commits a count that another writer is about to raise,
    // and a new configuration never lands between a part's row and its count.
    QRecursiveMutex &rowLock() const { return m_rowLock; }
    // Raises the pass (or fail) count of the row of that name in table, for a part
    // counted after its scope was left; a name without a row changes nothing.
    static void countInRow(const QString &table, const QString &name, bool passed);

    // Parts still to make: qty less what counts toward it; zero or negative once the
    // quantity is reached.
    int remaining() const;
    bool isQtyReached() const;

    Q_INVOKABLE QJsonObject info() const;
    Q_INVOKABLE QVariantMap conf() const;

    // Checks "name", "qty" and "is_total", in this order and for presence only
    // (EX_GENERIC "No name.", "No qty.", "No is_total." to the caller, nothing changed),
    // then applies the configuration on the object's thread. From another thread the
    // caller waits until it is applied and gets its failure.
    virtual void newConfig(const QJsonObject &conf);

    // Takes a new configuration on the object's thread: the row of the scope being
    // left is stored first, a name that has a row resumes its counters, qty, is_total
    // and the configuration come from conf, and the new scope's row is stored. The
    // name in use keeps its counters as they stand. A failed store or read throws and
    // leaves the scope as it was. Pushes a "newConf" notice to the WebSocket clients.
    void applyConf(const QJsonObject &conf);
    // Reads the row of the current name into the fields; no row changes nothing.
    void load();
    // Merges a run's per-unit socket counters into counter; the next store writes them.
    void setCounter(const QJsonObject &counters);

public slots:
    void onNewConf(QJsonObject conf);

    virtual int ioStore();
    virtual int ioLoad();
    virtual int ioOpen();
    virtual int ioClose();
    virtual int reset();
    virtual int ioReset();
    virtual int ioWait();
    virtual void sessionBegin();
    virtual void sessionEnd();
    virtual void store();
    virtual int fromJson(const QJsonObject &json);

public:
    // Writes the JSON form into json (replacing keys of the same name). Not a slot: the
    // meta-object system cannot carry the reference.
    virtual int toJson(QJsonObject &json);

signals:
    void newConf(QJsonObject conf);
    void passChanged();
    void failChanged();
    void usedChanged();
    void uphChanged();
    void uphMinUsedChanged();
    void uphMinPassChanged();
    void qtyChanged();
    void isTotalChanged();
    void startAtChanged();
    void stopAtChanged();
    void latestUpdateAtChanged();
    void rowidChanged();
    void nameChanged();
    void confRepChanged();
    // Which job, project or session is current, or its set quantity, changed: what the
    // prompt store of the snapshot watches (the counts are in the scope's row).
    void snapshotChanged();
    void sessionBegun();
    void sessionEnded();
    void ratioChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

    bool onOwnerThread() const;
    static void checkConfig(const QJsonObject &conf);
    // On the owner's thread, waiting for it from another; a failure reaches the caller.
    void applyOnOwnerThread(const QJsonObject &conf);

private:
    // The values of the row and of the JSON form.
    struct Fields {
        QJsonObject counter;
        qint32 rowid = 0;
        QString name;
        QJsonObject info;
        QVariantMap conf;
        qint32 qty = 0;
        bool isTotal = false;
        qint32 pass = 0;
        qint32 fail = 0;
        qint32 used = 0;
        QDateTime startAt;
        QDateTime stopAt;
        QDateTime latestUpdateAt;
        QString confRep;
    };

    void startSessionTimer();
    void stopSessionTimerAndStore();
    // Stores the row with the counts raised by these, a scope without a name not at all.
    void storeRow(int morePass, int moreFail);
    Fields fields() const;
    // Takes next in one step, then tells what changed.
    void replace(const Fields &next);
    // from, cleared as a new name starts: name and info stay, and counter when kept.
    static Fields cleared(const Fields &from, bool keepCounter);
    // base with the row of base's name read into it; none when there is no row.
    std::optional<Fields> readRow(const Fields &base) const;
    static QString confRepOf(const QVariantMap &conf);
    template <typename T> bool assign(T &field, const T &value);

    const QString m_table;
    mutable QMutex m_lock;
    mutable QRecursiveMutex m_rowLock;
    Fields m_f;
    qint32 m_uphMinUsed = 120;
    qint32 m_uphMinPass = 20;
    int m_timerId = 0;
};
