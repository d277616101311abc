/*
 * Checks what AccountsBringUp::open leaves in the global registry: an admin account that can log
 * in, and the right user logged in at start-up. Each test makes a UsersDb, writes a config.ini
 * into its folder, builds a Config on that path and hands both to open, which must return 0. The
 * Users object found in objectRegistry afterwards outlives the test body and is removed by
 * cleanup.
 */
#include "UsersDb.h"

#include "app/AccountsBringUp.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "records/User.h"
#include "records/Users.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// A config.ini of its own next to the users.db.
QString writeConfig(const UsersDb &db, const QString &text)
{
    const QString path = db.dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    return path;
}

} // namespace

class TstAccounts : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void freshInstallationHasAnAdmin_data();
    void freshInstallationHasAnAdmin();
    void existingAdminIsKept();
    void startupUser_data();
    void startupUser();
};

// Qt Test runs this after each row, also after one that stopped at a failed check, so no row meets
// the Users of the row before. Deleting null does no harm when open was not reached.
void TstAccounts::cleanup()
{
    delete objectRegistry.users;
    objectRegistry.users = nullptr;
}

void TstAccounts::freshInstallationHasAnAdmin_data()
{
    QTest::addColumn<QString>("accounts");
    QTest::addColumn<QString>("password");
    QTest::newRow("configured") << "[accounts]\nadmin_password=s3cret pass\n"
                                << "s3cret pass";
    // With no accounts section in the file, the admin must get the built-in default password.
    QTest::newRow("factory default") << "" << AccountsBringUp::defaultAdminPassword;
}

void TstAccounts::freshInstallationHasAnAdmin()
{
    QFETCH(QString, accounts);
    QFETCH(QString, password);
    UsersDb db;
    const QString path =
        writeConfig(db, QStringLiteral("[General]\nis_account_module_enabled=true\n") + accounts);
    Config config(path);
    // Kept out of the configuration's properties, which the remote interface lists.
    QCOMPARE(config.metaObject()->indexOfProperty("adminPassword"), -1);

    QCOMPARE(AccountsBringUp::open(config, path), 0);
    Users *users = objectRegistry.users;
    QVERIFY(users);
    QVERIFY(!users->user());
    QVERIFY(!users->loginUi(QStringLiteral("admin"), QStringLiteral("wrong")));
    QVERIFY(users->loginUi(QStringLiteral("admin"), password));
    QVERIFY(users->user()->isAdmin());
    // The prefix shows that a PBKDF2 hash is stored; a password kept as plain text would fail
    // here.
    QVERIFY(db.hashOf(QStringLiteral("admin")).startsWith(QStringLiteral("pbkdf2-sha256$")));
}

void TstAccounts::existingAdminIsKept()
{
    UsersDb db;
    {
        // The block destroys this Users before open runs, so the admin is found through the
        // database and not through a live object.
        Users users;
        QVERIFY(users.ensureAdmin(QStringLiteral("chosen")));
    }
    const QStringList before = db.rows();
    const QString path = writeConfig(db, QStringLiteral("[accounts]\nadmin_password=other\n"));
    Config config(path);
    QCOMPARE(AccountsBringUp::open(config, path), 0);
    // Whole rows are compared, so even a new hash of the same password would count as a change.
    QCOMPARE(db.rows(), before);
    QVERIFY(objectRegistry.users->authUi(QStringLiteral("admin"), QStringLiteral("chosen")));
}

void TstAccounts::startupUser_data()
{
    QTest::addColumn<QString>("configUser");
    QTest::addColumn<bool>("accountModule");
    QTest::addColumn<QString>("expected");
    // A configured user wins whatever the module setting; without one, the module decides between
    // nobody and admin.
    QTest::newRow("log-in asked") << "" << true << "";
    QTest::newRow("no accounts") << "" << false << "admin";
    QTest::newRow("configured") << "op" << true << "op";
    QTest::newRow("configured, no accounts") << "op" << false << "op";
}

void TstAccounts::startupUser()
{
    QFETCH(QString, configUser);
    QFETCH(bool, accountModule);
    QFETCH(QString, expected);
    UsersDb db;
    const QString path = writeConfig(db, QStringLiteral("[General]\nis_account_module_enabled=%1\nuser=%2\n")
                                             .arg(accountModule ? "true" : "false", configUser));
    Config config(path);
    QCOMPARE(AccountsBringUp::open(config, path), 0);
    User *user = objectRegistry.users->user();
    // A null QString equals an empty one, so "nobody logged in" matches the expected "".
    QCOMPARE(user ? user->userName() : QString(), expected);
    if (user)
        QCOMPARE(user->isAdmin(), expected == QLatin1String("admin"));
}

QTEST_GUILESS_MAIN(TstAccounts)
#include "tst_accounts.moc"
