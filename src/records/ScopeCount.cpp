/*
 * Counts one part in the rows of the scopes present, then in the counts they show. The
 * constructors lock the scopes and fix the names to count under. writeRows has to run before
 * raise, because it sets the inUse flags that raise reads. If the record is refused, owed yields
 * the JSON from which the second constructor can rebuild the count later.
 */
#include "records/ScopeCount.h"

#include "core/ObjectRegistry.h"
#include "records/Databases.h"
#include "records/HolderCheckpoint.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QCoreApplication>
#include <QSqlError>

namespace {

const QString passKey = QStringLiteral("pass");

} // namespace

void ScopeCount::lockAll()
{
    // Always in this order, by every writer that takes more than one.
    const ObjectRegistry &r = objectRegistry;
    const std::pair<Statistics *, QString> scopes[] = {{r.job, QStringLiteral("job")},
                                                       {r.session, QStringLiteral("session")},
                                                       {r.project, QStringLiteral("project")}};
    for (const auto &[scope, key] : scopes) {
        if (!scope)
            continue;
        scope->rowLock().lock();
        // Appended once its lock is held, so m_entries lists exactly the scopes the destructor
        // must unlock.
        m_entries.append({scope, key, {}, false});
    }
}

ScopeCount::ScopeCount(bool passed) : m_passed(passed)
{
    lockAll();
    for (Entry &entry : m_entries)
        entry.name = entry.scope->name();
}

// An owed record without a "pass" value counts as passed.
ScopeCount::ScopeCount(const QJsonObject &owed) : m_passed(owed.value(passKey).toBool(true))
{
    lockAll();
    for (Entry &entry : m_entries)
        entry.name = owed.value(entry.key).toString();
}

ScopeCount::~ScopeCount()
{
    for (auto entry = m_entries.crbegin(); entry != m_entries.crend(); ++entry)
        entry->scope->rowLock().unlock();
}

QJsonObject ScopeCount::owed() const
{
    QJsonObject owed{{passKey, m_passed}};
    for (const Entry &entry : m_entries)
        owed.insert(entry.key, entry.name);
    return owed;
}

void ScopeCount::writeRows()
{
    for (Entry &entry : m_entries) {
        // The scope may have changed its name since the part was refused. If "A" is owed and "B"
        // is in use, row A is raised through the table and B's shown count stays as it is.
        entry.inUse = entry.scope->name() == entry.name;
        if (entry.inUse)
            entry.scope->storeCounted(m_passed);
        else
            Statistics::countInRow(entry.scope->table(), entry.name, m_passed);
    }
}

void ScopeCount::raise()
{
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.inUse)
            entry.scope->countOne(m_passed);
}

QString ScopeCount::causeOf(const Ex &ex)
{
    // Falls back to the exception's brief when no database text is attached.
    const QString text = ex.attachedObject().value(QStringLiteral("errorText")).toString();
    return text.isEmpty() ? ex.brief() : text;
}

void ScopeCount::throwNotRecorded(const Ex &ex, const QString &brief)
{
    // Starts from the attachments already there, so an "errorText" survives and causeOf still
    // finds it in the new exception.
    QJsonObject attached = ex.attachedObject();
    attached.insert(QStringLiteral("cause"), ex.brief());
    EX_THROW(Exx::EX_SQLITE_PARCEL, brief, attached);
}

void ScopeCount::throwPlacedNotRecorded(const Ex &ex, int parcelId)
{
    throwNotRecorded(
        ex, QCoreApplication::translate("ScopeRecords", "Part %1 was placed but could not be recorded: %2")
                .arg(parcelId)
                .arg(causeOf(ex)));
}

ScopeCount::Transaction::Transaction(QSqlDatabase db, int parcelId)
    : m_db(std::move(db)), m_parcelId(parcelId)
{
    // Throwing here means the destructor never runs, so no rollback is tried for a transaction
    // that did not begin.
    if (!m_db.isOpen() || !m_db.transaction())
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) did not begin the record of parcel %2.")
                     .arg(Databases::sessions)
                     .arg(parcelId),
                 {{QStringLiteral("errorText"), m_db.lastError().text()}});
    m_open = true;
}

ScopeCount::Transaction::~Transaction()
{
    if (!m_open)
        return;
    m_db.rollback();
    // A change of the holders written in it is gone with it.
    HolderCheckpoint::forgetWritten();
}

void ScopeCount::Transaction::commit()
{
    // A failed commit leaves m_open set, and the destructor then rolls back as the exception
    // unwinds.
    if (!m_db.commit())
        EX_THROW(Exx::EX_SQLITE_PARCEL,
                 QCoreApplication::translate("Records", "DB (%1) did not commit parcel %2.")
                     .arg(Databases::sessions)
                     .arg(m_parcelId),
                 {{QStringLiteral("errorText"), m_db.lastError().text()}});
    m_open = false;
}
