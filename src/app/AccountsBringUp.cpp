/*
 * Publishes the accounts object, then checks that it could be read, makes sure of an administrator
 * and sets the start-up user, in that order. Only a failed read stops the start; a missing
 * administrator is logged.
 */
#include "app/AccountsBringUp.h"

#include "app/CriticalBox.h"
#include "core/Config.h"
#include "core/ConfigIni.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/QmlEdge.h"
#include "records/User.h"
#include "records/Users.h"

int AccountsBringUp::open(const Config &config, const QString &configPath)
{
    auto *users = new QmlEdge<Users>;
    objectRegistry.users = users;
    if (!users->isSelected()) {
        CriticalBox::show(QStringLiteral("Fatal Error!"), QStringLiteral("Fatal users db select()."));
        return -1;
    }
    if (!users->ensureAdmin(adminPassword(configPath)))
        qCCritical(lcX) << "no admin account could be added";
    if (User *user = startupUser(config.user(), config.isAccountModuleEnabled()))
        users->setUser(user);
    return 0;
}

User *AccountsBringUp::startupUser(const QString &configUser, bool isAccountModuleEnabled)
{
    // A configured name wins even with accounts enabled: "eva" gives eva either way, while an
    // empty name gives nobody with accounts and "admin" without.
    QString name = configUser;
    if (name.isEmpty()) {
        if (isAccountModuleEnabled)
            return nullptr;
        name = QStringLiteral("admin");
    }
    auto *user = new User;
    user->setUserName(name);
    return user;
}

QString AccountsBringUp::adminPassword(const QString &configPath)
{
    return ConfigIni(configPath)
        .text(QStringLiteral("accounts"), QStringLiteral("admin_password"), defaultAdminPassword);
}
