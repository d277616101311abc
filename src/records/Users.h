#pragma once

#include "records/User.h"

#include <QPointer>
#include <atomic>
#include <QSqlTableModel>
#include <QtQml/qqmlregistration.h>

// The operator accounts (table "Logins" of the connection "users": ID, UserName,
// PasswordHash) and who is logged in. Edits are held until submitted, so a refused
// change is reverted whole. Lives on the user-interface thread only.
class Users : public QSqlTableModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("single instance only")
    Q_PROPERTY(User *user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(bool adminLoggedIn READ isAdminLoggedIn NOTIFY adminLoggedInChanged)

public:
    // Selects the table at once; isSelected tells whether that worked.
    explicit Users(QObject *parent = nullptr);

    bool isSelected() const { return m_selected; }

    User *user() const { return m_user; }
    // Announces every write, also of the same user. Users takes a user without a parent
    // as its own; the one it replaces goes once the change has been announced.
    void setUser(User *user);
    // Whether the administrator is logged in; readable from any thread.
    bool isAdminLoggedIn() const { return m_adminLoggedIn.load(); }

    // Adding, changing and removing an account is the administrator's: without the
    // administrator logged in each is refused with nothing changed, whoever asks.
    // False, with nothing removed, for a row out of range, the "admin" account or the
    // account that is logged in: removing either would lock the administrator out.
    Q_INVOKABLE bool removeUi(int index);
    Q_INVOKABLE bool authUi(const QString &userName, const QString &password);
    Q_INVOKABLE bool addUi(const QString &userName, const QString &password);
    Q_INVOKABLE bool setUi(const QString &userName, const QString &password);
    // A good log-in also stores a legacy or weaker row again in the current form.
    Q_INVOKABLE bool loginUi(const QString &userName, const QString &password);

    // The value stored for password, with a new salt each time.
    static QString hashPassword(const QString &password);

    // A fresh installation has no account to log in with: without an "admin" row, one
    // is added with password, before anybody can log in. False only when that row was
    // missing and could not be added.
    bool ensureAdmin(const QString &password);

signals:
    void userChanged();
    void adminLoggedInChanged();

private:
    // Whether the administrator is logged in; logs the refusal of what when not.
    bool administered(const char *what) const;
    bool addAccount(const QString &userName, const QString &password);
    int matchingRow(const QString &userName, const QString &password, bool logRows);
    int rowOf(const QString &userName);
    bool submitOrRevert();
    void fetchAll();

    void noteAdmin();

    QPointer<User> m_user;
    std::atomic<bool> m_adminLoggedIn{false};
    bool m_selected = false;
};
