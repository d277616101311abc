/*
 * Checks log-ins and edits accounts through a table model, and tracks the current user. Lookups
 * load the whole table and compare names row by row. An edit is first held in the model, then goes
 * through submitOrRevert, which writes it or drops it. A log-in ends in setUser, which refreshes
 * the atomic flag that the administrator-only edits test first.
 */
#include "records/Users.h"

#include "core/Ex.h"
#include "records/Databases.h"
#include "records/PasswordHash.h"
#include "records/User.h"

#include <QSqlError>
#include <QSqlRecord>

namespace {

// Positions in the table's column order, with ID at 0; a change to that order must be matched
// here.
constexpr int nameColumn = 1;
constexpr int hashColumn = 2;

} // namespace

// The false keeps this lookup from opening the connection, so it must be open already or select
// fails.
Users::Users(QObject *parent) : QSqlTableModel(parent, QSqlDatabase::database(Databases::users, false))
{
    // Must be manual: the other strategies write some edits by themselves, leaving revertAll
    // nothing to undo.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    setTable(QStringLiteral("Logins"));
    m_selected = select();
    if (!m_selected)
        qCCritical(lcX) << Databases::users << lastError().text();
}

// The flag is updated before userChanged, so a slot on that signal already reads the right
// isAdminLoggedIn. The old user is deleted only if owned here, and through deleteLater, so slots
// still using it can finish.
void Users::setUser(User *user)
{
    User *previous = m_user;
    if (user && !user->parent())
        user->setParent(this);
    if (m_user)
        disconnect(m_user, &User::userNameChanged, this, &Users::noteAdmin);
    m_user = user;
    if (user)
        connect(user, &User::userNameChanged, this, &Users::noteAdmin);
    noteAdmin();
    emit userChanged();
    if (previous && previous != user && previous->parent() == this)
        previous->deleteLater();
}

// Runs on a change of user and on a rename of the current one. Going from "admin" to "John Doe",
// exchange stores false and returns true, so the signal goes out; between two ordinary names both
// are false and it stays silent.
void Users::noteAdmin()
{
    const bool admin = m_user && m_user->isAdmin();
    if (m_adminLoggedIn.exchange(admin) != admin)
        emit adminLoggedInChanged();
}

bool Users::administered(const char *what) const
{
    if (isAdminLoggedIn())
        return true;
    qCWarning(lcX).noquote() << "the administrator is not logged in, account not" << what;
    return false;
}

bool Users::removeUi(int index)
{
    if (!administered("removed"))
        return false;
    // A row out of range gives an empty name, passes the account checks and is refused by
    // removeRow.
    const QString name =
        index >= 0 && index < rowCount() ? data(this->index(index, nameColumn)).toString() : QString();
    if (name == QLatin1String("admin") || (m_user && !name.isEmpty() && name == m_user->userName())) {
        qCWarning(lcX).noquote() << "account not removed, it is"
                                 << (name == QLatin1String("admin") ? "the administrator's" : "logged in:")
                                 << outsideText(name);
        return false;
    }
    if (!removeRow(index)) {
        qCCritical(lcX).noquote() << QStringLiteral("Failed to remove ") + QString::number(index);
        return false;
    }
    return submitOrRevert();
}

bool Users::authUi(const QString &userName, const QString &password)
{
    return matchingRow(userName, password, false) >= 0;
}

bool Users::addUi(const QString &userName, const QString &password)
{
    return administered("added") && addAccount(userName, password);
}

// Has no administrator check of its own, so that ensureAdmin can use it while nobody is logged in.
bool Users::addAccount(const QString &userName, const QString &password)
{
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return false;
    QSqlRecord row = record();
    // Without the ID field in the insert, the database assigns the key.
    row.remove(row.indexOf(QStringLiteral("ID")));
    row.setValue(QStringLiteral("UserName"), userName);
    row.setValue(QStringLiteral("PasswordHash"), hash);
    if (!insertRecord(-1, row))
        return false;
    return submitOrRevert();
}

bool Users::setUi(const QString &userName, const QString &password)
{
    if (!administered("changed"))
        return false;
    const int row = rowOf(userName);
    if (row < 0)
        return false;
    const QString hash = hashPassword(password);
    if (hash.isEmpty() || !setData(index(row, hashColumn), hash))
        return false;
    return submitOrRevert();
}

// Re-hashing happens here because the plain password is at hand and has just been verified.
bool Users::loginUi(const QString &userName, const QString &password)
{
    const int row = matchingRow(userName, password, true);
    if (row < 0)
        return false;
    if (PasswordHash::needsRehash(data(index(row, hashColumn)).toString())) {
        // The log-in stands whatever happens to the stronger form: the old one still holds.
        const QString hash = hashPassword(password);
        if (hash.isEmpty() || !setData(index(row, hashColumn), hash) || !submitOrRevert())
            qCWarning(lcX) << "password of row" << row << "not re-hashed";
    }
    // Named before setUser, so the default name is never announced as logged in.
    auto *user = new User;
    user->setUserName(userName);
    setUser(user);
    return true;
}

QString Users::hashPassword(const QString &password)
{
    return PasswordHash::make(password);
}

bool Users::ensureAdmin(const QString &password)
{
    const QString admin = QStringLiteral("admin");
    if (rowOf(admin) >= 0)
        return true;
    qCInfo(lcX) << "no admin account, adding it";
    return addAccount(admin, password);
}

// Returns the matching row or -1. A wrong password does not end the search, so a later row with
// the same name is tried too.
int Users::matchingRow(const QString &userName, const QString &password, bool logRows)
{
    fetchAll();
    bool named = false;
    for (int row = 0; row < rowCount(); ++row) {
        const QString name = data(index(row, nameColumn)).toString();
        // Names only: a hash in the log would be as good as the table to an attacker.
        if (logRows)
            qCDebug(lcX).noquote() << "account row" << row << outsideText(name);
        if (name != userName)
            continue;
        named = true;
        if (PasswordHash::verify(data(index(row, hashColumn)).toString(), password))
            return row;
    }
    // A name without an account costs a verification too, so the time of a refusal
    // does not tell which names exist.
    if (!named) {
        static const QString stand = PasswordHash::make(QStringLiteral("no account has this"));
        PasswordHash::verify(stand, password);
    }
    return -1;
}

int Users::rowOf(const QString &userName)
{
    fetchAll();
    for (int row = 0; row < rowCount(); ++row)
        if (data(index(row, nameColumn)).toString() == userName)
            return row;
    return -1;
}

// A successful submitAll selects the table again, so earlier row numbers may no longer hold and
// lookups must fetch again. After a failure, the held edit would go out with the next submit
// unless reverted.
bool Users::submitOrRevert()
{
    if (submitAll())
        return true;
    qCWarning(lcX) << "last error" << lastError().text();
    revertAll();
    return false;
}

// An account past the model's first batch still logs in.
void Users::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}
