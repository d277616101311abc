#pragma once

#include "core/Ex.h"

#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class Statistics;

// One part counted in the three production scopes (Job, Session, Project): the rows
// raised inside the caller's transaction, the counts shown raised once it has committed.
// From construction to destruction it holds each scope's row lock, so no store and no
// new configuration comes between the rows and the counts: a part is counted in the
// scope it was placed under, whole.
class ScopeCount {
public:
    // The scopes in use now.
    explicit ScopeCount(bool passed);
    // The scopes a refused record named ({"pass", "job", "project", "session"}).
    explicit ScopeCount(const QJsonObject &owed);
    ~ScopeCount();
    ScopeCount(const ScopeCount &) = delete;
    ScopeCount &operator=(const ScopeCount &) = delete;

    // What the part still owes when its record is refused: the scopes by name.
    QJsonObject owed() const;
    // Raises each named scope's row by the part: a scope still in use through its
    // object, one left since through its row alone. Throws EX_SQLITE_SESSION.
    void writeRows();
    // After the commit: the counts shown by the scopes in use.
    void raise();

    // The transaction of one part's record on the records thread's connection: begun
    // at construction, rolled back unless committed. A failure to begin or to commit
    // throws EX_SQLITE_PARCEL with the database's words.
    class Transaction {
    public:
        Transaction(QSqlDatabase db, int parcelId);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        QSqlDatabase m_db;
        int m_parcelId = 0;
        bool m_open = false;
    };

    // The database's own words of a failed write, for the operator and the log.
    static QString causeOf(const Ex &ex);
    // EX_SQLITE_PARCEL with brief, the failure's brief attached as its cause.
    [[noreturn]] static void throwNotRecorded(const Ex &ex, const QString &brief);
    // The placed part's record refused: throwNotRecorded naming the part.
    [[noreturn]] static void throwPlacedNotRecorded(const Ex &ex, int parcelId);

private:
    struct Entry {
        Statistics *scope = nullptr;
        QString key;
        QString name;
        bool inUse = false;
    };
    void lockAll();

    bool m_passed = true;
    QList<Entry> m_entries;
};
