#pragma once

#include <QString>

class Config;
class User;

// The operator accounts at start-up: the one Users object on the user-interface thread,
// an "admin" account on a fresh installation, and who is logged in from the start.
class AccountsBringUp {
public:
    // The administrator's password of a fresh installation, unless config.ini sets
    // admin_password in group "accounts".
    static inline const QString defaultAdminPassword = QStringLiteral("tovra-admin");

    // Creates Users into objectRegistry.users and sets the start-up user. 0, or -1 when
    // the accounts cannot be read (its box shown).
    static int open(const Config &config, const QString &configPath);

    // The configured user; else "admin" when the program runs without accounts; else
    // nobody, and the operator logs in.
    static User *startupUser(const QString &configUser, bool isAccountModuleEnabled);

    // Read from the file each time and kept out of Config: every Config property is
    // listed over the remote interface.
    static QString adminPassword(const QString &configPath);
};
