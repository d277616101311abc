/*
 * Checks the account list in Users, the logged-in User and the stored form in PasswordHash against
 * the SQL table Logins. Each test that needs accounts creates a UsersDb first and a Users after
 * it, logs the administrator in with administer(), changes accounts through the Ui methods, then
 * compares return values, raw table rows and captured log lines. Expected refusals are checked
 * from several sides: the call returns false, the rows keep their text and, in many cases, a
 * warning is counted. Tests with old, malformed or unreadable data pass their own SQL to UsersDb,
 * so the rows exist before Users reads them.
 */
#include "UsersDb.h"
#include "XLogCapture.h"

#include "records/PasswordHash.h"
#include "records/User.h"
#include "records/Users.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTest>

namespace {

// Every message of any category while one lives, to prove what never reaches the log.
class AllMessages {
public:
    AllMessages()
    {
        // Debug output is switched on for all categories, since a message filtered out would never
        // reach the handler. The list is emptied before the handler goes in, so it holds only what
        // this object's lifetime produced.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        texts().clear();
        m_previous = qInstallMessageHandler(&AllMessages::handle);
    }
    ~AllMessages()
    {
        // The earlier handler comes back first. The filter rules are not restored to what they
        // were before: debug output is simply off afterwards.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }
    // A function-local static, so the texts outlive the object: a test can let the capture end
    // with its scope and read the list afterwards.
    static QStringList &texts()
    {
        static QStringList all;
        return all;
    }

private:
    // Static because qInstallMessageHandler() takes a plain function pointer, which is also why
    // the list cannot be a member. Nothing is passed on to the previous handler, so captured
    // messages do not show in the test output.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) { texts() << text; }
    QtMessageHandler m_previous = nullptr;
};

// First field of a salted stored value with its separator. Tests append the iteration count to it,
// so a current value has to start with pbkdf2-sha256$210000$.
const QString hashScheme = QStringLiteral("pbkdf2-sha256$");

// The administrator logs in: adding, changing and removing accounts is theirs.
void administer(Users &users)
{
    // The name alone makes this user the administrator: no password is checked and no row named
    // admin has to exist, so tests can call this on an empty table. The User has no parent, so
    // Users takes it over in setUser().
    auto *admin = new User;
    admin->setUserName(QStringLiteral("admin"));
    users.setUser(admin);
}

} // namespace

// Qt Test runs each private slot as one test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own objects, so none depends on the order of the
// slots.
class TstUsers : public QObject {
    Q_OBJECT

private slots:
    void namesCompareExactly();
    void emptyPasswordIsSetAndMatched();
    void addAndSet();
    void loginKeepsOrReplacesTheUser();
    void removeOnlyOtherAccountsInside();
    void accountChangesNeedTheAdministrator_data();
    void accountChangesNeedTheAdministrator();
    void unknownNameTakesAsLongAsAWrongPassword();
    void storedPasswordsAreSalted();
    void olderRowsAreStoredAgainAtLogin_data();
    void olderRowsAreStoredAgainAtLogin();
    void failedRewriteKeepsTheLogin();
    void malformedStoredValuesNeverMatch_data();
    void malformedStoredValuesNeverMatch();
    void logHoldsNoPasswordNorHash();
    void accountsPastTheFirstBatchLogIn();
    void unreadableTableIsReported();
};

void TstUsers::namesCompareExactly()
{
    // Declared before Users so that it is destroyed after it; the other tests keep the same order.
    UsersDb db;
    Users users;
    QVERIFY(users.isSelected());
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("admin"), QStringLiteral("pw")));
    QVERIFY(users.authUi(QStringLiteral("admin"), QStringLiteral("pw")));
    // Only the case of one letter differs, so this fails if names are ever compared without regard
    // to case, as some SQL collations do.
    QVERIFY(!users.authUi(QStringLiteral("Admin"), QStringLiteral("pw")));
    QVERIFY(!users.loginUi(QStringLiteral("Admin"), QStringLiteral("pw")));
    QVERIFY(!users.authUi(QStringLiteral("admin"), QStringLiteral("PW")));

    User user;
    QCOMPARE(user.userName(), QStringLiteral("John Doe"));
    QVERIFY(!user.isAdmin());
    QSignalSpy changed(&user, &User::userNameChanged);
    user.setUserName(QStringLiteral("Admin"));
    QVERIFY(!user.isAdmin());
    user.setUserName(QStringLiteral("admin"));
    QVERIFY(user.isAdmin());
    // One signal for each of the two changes: John Doe to Admin, then Admin to admin. A change of
    // case alone therefore counts as a change.
    QCOMPARE(changed.size(), 2);
}

void TstUsers::emptyPasswordIsSetAndMatched()
{
    UsersDb db;
    Users users;
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("op"), QStringLiteral("first")));
    // An empty password is a value like any other, not a request to keep the old one: afterwards
    // the empty string matches and the old password no longer does.
    QVERIFY(users.setUi(QStringLiteral("op"), QString()));
    QVERIFY(users.authUi(QStringLiteral("op"), QString()));
    QVERIFY(!users.authUi(QStringLiteral("op"), QStringLiteral("first")));
    QVERIFY(users.addUi(QStringLiteral("blank"), QString()));
    QVERIFY(users.loginUi(QStringLiteral("blank"), QString()));
    // A single space must not be trimmed down to the empty password.
    QVERIFY(!users.authUi(QStringLiteral("blank"), QStringLiteral(" ")));
}

void TstUsers::addAndSet()
{
    UsersDb db;
    Users users;
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("admin"), QStringLiteral("a")));
    QVERIFY(users.addUi(QStringLiteral("op"), QStringLiteral("b")));
    const QStringList before = db.rows();

    XLogCapture log;
    // Adding a name that exists must not act as a password change. The table, the row count of 2
    // and the old password b all stay, so the refused row is not left behind in Users either.
    QVERIFY(!users.addUi(QStringLiteral("op"), QStringLiteral("c")));
    QCOMPARE(log.count(QStringLiteral("last error"), QtWarningMsg), 1);
    QCOMPARE(db.rows(), before);
    QCOMPARE(users.rowCount(), 2);
    QVERIFY(users.authUi(QStringLiteral("op"), QStringLiteral("b")));

    // The row after a refused insert still takes the next ID.
    QVERIFY(users.addUi(QStringLiteral("third"), QStringLiteral("c")));
    // A row's text starts with its ID and name, divided by colons. The ID 3 shows that the refused
    // insert used up no number.
    QVERIFY(db.rows().last().startsWith(QStringLiteral("3:third:")));
    QCOMPARE(users.rowCount(), 3);

    QVERIFY(!users.setUi(QStringLiteral("nobody"), QStringLiteral("x")));
    QVERIFY(!users.setUi(QStringLiteral("OP"), QStringLiteral("x")));
    const QStringList afterAdd = db.rows();
    QCOMPARE(db.rows(), afterAdd);
    QVERIFY(users.setUi(QStringLiteral("op"), QStringLiteral("new")));
    QVERIFY(users.authUi(QStringLiteral("op"), QStringLiteral("new")));
    QVERIFY(!users.authUi(QStringLiteral("op"), QStringLiteral("b")));
    // Row 0 is the administrator's; its text, hash included, must be untouched by the change to
    // op.
    QCOMPARE(db.rows().at(0), afterAdd.at(0));
}

void TstUsers::loginKeepsOrReplacesTheUser()
{
    UsersDb db;
    Users users;
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("op"), QStringLiteral("pw")));
    // Created after administer(), so that log-in is not counted. The expected total then runs 1
    // for first, still 1 after the wrong password, 2 after the right one, 3 for foreign and 4 for
    // the log-out.
    QSignalSpy changed(&users, &Users::userChanged);

    auto *first = new User;
    first->setUserName(QStringLiteral("op"));
    users.setUser(first);
    QCOMPARE(changed.size(), 1);
    // A user that arrives without a parent becomes a child of Users, which from then on is
    // responsible for deleting it.
    QCOMPARE(first->parent(), &users);

    QVERIFY(!users.loginUi(QStringLiteral("op"), QStringLiteral("wrong")));
    QCOMPARE(users.user(), first);
    QCOMPARE(changed.size(), 1);

    // The same name logs in again: a new user, announced, and the replaced one goes.
    QPointer<User> replaced = first;
    QVERIFY(users.loginUi(QStringLiteral("op"), QStringLiteral("pw")));
    QCOMPARE(changed.size(), 2);
    QVERIFY(users.user() != first);
    QCOMPARE(users.user()->userName(), QStringLiteral("op"));
    QVERIFY(!users.user()->isAdmin());
    // Objects released with deleteLater() go only when their event is handled, and no event loop
    // runs here. This call delivers those pending deletions for all objects, so the QPointer can
    // be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(replaced.isNull());

    // Logging out announces too; a user owned elsewhere is left to its owner.
    QObject owner;
    // The parent given here is what tells Users that the user is not its own to delete.
    auto *foreign = new User(&owner);
    users.setUser(foreign);
    users.setUser(nullptr);
    QCOMPARE(changed.size(), 4);
    QVERIFY(!users.user());
    // Any deletion wrongly queued for foreign would take effect here, before its parent is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(foreign->parent(), &owner);
}

void TstUsers::removeOnlyOtherAccountsInside()
{
    UsersDb db;
    Users users;
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("admin"), QStringLiteral("a")));
    QVERIFY(users.addUi(QStringLiteral("op"), QStringLiteral("b")));
    const QStringList before = db.rows();

    XLogCapture log;
    // With two accounts the valid indexes are 0 and 1, so this tries one below the range, the
    // first one past it and one far outside.
    for (int index : {-1, 2, 7}) {
        users.removeUi(index);
        QCOMPARE(log.count(QStringLiteral("Failed to remove %1").arg(index), QtCriticalMsg), 1);
    }
    QCOMPARE(db.rows(), before);

    // The administrator's account never goes.
    QVERIFY(users.addUi(QStringLiteral("op2"), QStringLiteral("c")));
    const QStringList three = db.rows();
    // Index 0 is the admin row. It is refused even though the administrator is logged in, and with
    // a warning of its own, distinct from the one for a caller without the right.
    QVERIFY(!users.removeUi(0));
    QCOMPARE(db.rows(), three);
    QCOMPARE(log.count(QStringLiteral("account not removed, it is"), QtWarningMsg), 1);

    // Another account logged in removes none, its own nor another.
    auto *op2 = new User;
    op2->setUserName(QStringLiteral("op2"));
    users.setUser(op2);
    QVERIFY(!users.removeUi(1));
    QVERIFY(!users.removeUi(2));
    users.setUser(nullptr);
    QVERIFY(!users.removeUi(1));
    QCOMPARE(db.rows(), three);
    // The log has been open since before the loop, so this is a total: op2 trying to remove op,
    // op2 trying to remove itself, and the attempt with nobody logged in.
    QCOMPARE(log.count(QStringLiteral("the administrator is not logged in"), QtWarningMsg), 3);

    administer(users);
    QVERIFY(users.removeUi(1));
    // Index 1 was op, so the first and third rows remain with their IDs and hashes unchanged.
    QCOMPARE(db.rows(), QStringList({three.at(0), three.at(2)}));
    QCOMPARE(users.rowCount(), 2);
    QVERIFY(users.authUi(QStringLiteral("admin"), QStringLiteral("a")));
    QVERIFY(!users.authUi(QStringLiteral("op"), QStringLiteral("b")));
}

void TstUsers::accountChangesNeedTheAdministrator_data()
{
    // Who is logged in when the change comes; empty for nobody.
    QTest::addColumn<QString>("who");
    QTest::newRow("nobody") << QString();
    QTest::newRow("an operator") << QStringLiteral("op");
    QTest::newRow("a name like the administrator's") << QStringLiteral("Admin");
}

// Whatever calls them, the window or anything else: add, change and remove are refused
// with nothing changed; the administrator's account of a fresh installation is still made.
void TstUsers::accountChangesNeedTheAdministrator()
{
    QFETCH(QString, who);
    UsersDb db;
    Users users;
    // Called before administer() on purpose: creating the first account has to work while nobody
    // is logged in, when addUi() would be refused.
    QVERIFY(users.ensureAdmin(QStringLiteral("factory")));
    QVERIFY(users.authUi(QStringLiteral("admin"), QStringLiteral("factory")));
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("op"), QStringLiteral("pw")));
    const QStringList before = db.rows();

    if (who.isEmpty()) {
        users.setUser(nullptr);
    } else {
        auto *user = new User;
        user->setUserName(who);
        users.setUser(user);
    }
    QVERIFY(!users.isAdminLoggedIn());
    XLogCapture log;
    QVERIFY(!users.addUi(QStringLiteral("intruder"), QStringLiteral("x")));
    QVERIFY(!users.setUi(QStringLiteral("admin"), QStringLiteral("x")));
    QVERIFY(!users.setUi(QStringLiteral("op"), QStringLiteral("x")));
    // Index 1 is op, an ordinary account, so the refusal comes from who is logged in and not from
    // the protection of the admin row.
    QVERIFY(!users.removeUi(1));
    // One add, two password changes and one removal. With op logged in, the second change concerns
    // its own password and is refused as well.
    QCOMPARE(log.count(QStringLiteral("the administrator is not logged in"), QtWarningMsg), 4);
    QCOMPARE(db.rows(), before);
    QCOMPARE(users.rowCount(), 2);
    QVERIFY(users.authUi(QStringLiteral("admin"), QStringLiteral("factory")));
    QVERIFY(users.authUi(QStringLiteral("op"), QStringLiteral("pw")));
}

void TstUsers::unknownNameTakesAsLongAsAWrongPassword()
{
    UsersDb db;
    Users users;
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("admin"), QStringLiteral("a")));
    // The first refusal of an unknown name also makes the stand-in it verifies against.
    QVERIFY(!users.authUi(QStringLiteral("nobody"), QStringLiteral("x")));
    // Returns the smallest of three timings, so a pause of the system during one attempt does not
    // distort the result. If a wrong password is accepted it returns -1, which fails the checks
    // below.
    const auto slowest = [&users](const QString &name) {
        qint64 least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (users.authUi(name, QStringLiteral("wrong")))
                return qint64(-1);
            least = std::min(least, clock.nsecsElapsed());
        }
        return least;
    };
    const qint64 known = slowest(QStringLiteral("admin"));
    // The check is one-sided: if the known name takes 80 ms, the unknown one must take more than
    // 20 ms. Taking longer is accepted, and the factor of 4 leaves room for noise on a busy
    // machine.
    const qint64 unknown = slowest(QStringLiteral("nobody"));
    QVERIFY(known > 0);
    // Both verify one salted hash of the same strength; a gross gap is a missing one.
    QVERIFY2(unknown * 4 > known, qPrintable(QStringLiteral("%1 ns against %2 ns").arg(unknown).arg(known)));
}

void TstUsers::storedPasswordsAreSalted()
{
    UsersDb db;
    Users users;
    administer(users);
    QVERIFY(users.addUi(QStringLiteral("a"), QStringLiteral("same")));
    QVERIFY(users.addUi(QStringLiteral("b"), QStringLiteral("same")));
    const QString a = db.hashOf(QStringLiteral("a"));
    const QString b = db.hashOf(QStringLiteral("b"));
    QVERIFY2(a.startsWith(hashScheme + QStringLiteral("210000$")), qPrintable(a));
    QVERIFY(a != b);
    // The parts are scheme, iteration count, salt and key. Base64 never contains a dollar sign, so
    // the split is unambiguous; decoded, the salt has 16 bytes and the key 32.
    const QStringList parts = a.split(QLatin1Char('$'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(QByteArray::fromBase64(parts.at(2).toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(parts.at(3).toLatin1()).size(), 32);

    // Changing a password stores a new salt as well.
    QVERIFY(users.setUi(QStringLiteral("a"), QStringLiteral("same")));
    // The password is the same as before, so only a new salt can make the stored text differ.
    QVERIFY(db.hashOf(QStringLiteral("a")) != a);
    QVERIFY(Users::hashPassword(QStringLiteral("x")) != Users::hashPassword(QStringLiteral("x")));
}

void TstUsers::olderRowsAreStoredAgainAtLogin_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("unsalted digest") << PasswordHash::legacyDigest(QStringLiteral("factory"));
    QTest::newRow("fewer iterations") << PasswordHash::make(QStringLiteral("factory"), 1000);
}

// Follows one old row through a check, a failed log-in and two successful ones. Only a successful
// loginUi() may replace the stored value, as the plain password needed for a new hash is known to
// be right only then.
void TstUsers::olderRowsAreStoredAgainAtLogin()
{
    QFETCH(QString, stored);
    // The old value is written with plain SQL because addUi() would store it in the current form.
    UsersDb db(
        {QStringLiteral("CREATE TABLE Logins (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserName TEXT UNIQUE, "
                        "PasswordHash TEXT)"),
         QStringLiteral("INSERT INTO Logins (UserName, PasswordHash) VALUES ('admin', '%1')").arg(stored)});
    Users users;
    QVERIFY(users.authUi(QStringLiteral("admin"), QStringLiteral("factory")));
    QCOMPARE(db.hashOf(QStringLiteral("admin")), stored);
    QVERIFY(!users.loginUi(QStringLiteral("admin"), QStringLiteral("wrong")));
    QCOMPARE(db.hashOf(QStringLiteral("admin")), stored);

    QVERIFY(users.loginUi(QStringLiteral("admin"), QStringLiteral("factory")));
    QVERIFY(users.user()->isAdmin());
    const QString now = db.hashOf(QStringLiteral("admin"));
    QVERIFY2(now.startsWith(hashScheme + QStringLiteral("210000$")), qPrintable(now));
    QVERIFY(!PasswordHash::needsRehash(now));
    QVERIFY(users.loginUi(QStringLiteral("admin"), QStringLiteral("factory")));
    // Any rewrite would bring a new salt and so a different text; equal text proves that the
    // second log-in stored nothing.
    QCOMPARE(db.hashOf(QStringLiteral("admin")), now);
}

void TstUsers::failedRewriteKeepsTheLogin()
{
    const QString legacy = PasswordHash::legacyDigest(QStringLiteral("factory"));
    // The trigger aborts every UPDATE of a row in Logins while reads still work. The password can
    // thus be verified, but storing the stronger hash fails.
    UsersDb db(
        {QStringLiteral("CREATE TABLE Logins (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserName TEXT UNIQUE, "
                        "PasswordHash TEXT)"),
         QStringLiteral("INSERT INTO Logins (UserName, PasswordHash) VALUES ('admin', '%1')").arg(legacy),
         QStringLiteral("CREATE TRIGGER frozen BEFORE UPDATE ON Logins BEGIN SELECT RAISE(ABORT, 'frozen'); "
                        "END")});
    Users users;
    XLogCapture log;
    // The log-in counts although the rewrite fails: the user is set, one warning is logged and the
    // old digest stays, so the next log-in can try again.
    QVERIFY(users.loginUi(QStringLiteral("admin"), QStringLiteral("factory")));
    QCOMPARE(users.user()->userName(), QStringLiteral("admin"));
    QCOMPARE(log.count(QStringLiteral("last error"), QtWarningMsg), 1);
    QCOMPARE(db.hashOf(QStringLiteral("admin")), legacy);
    // Nothing is left pending in the model: the next log-in reads the same row.
    QVERIFY(users.authUi(QStringLiteral("admin"), QStringLiteral("factory")));
}

void TstUsers::malformedStoredValuesNeverMatch_data()
{
    // Only 1000 iterations, to keep making it cheap. Each row below damages this value or an old
    // digest of the same password, pw.
    const QString good = PasswordHash::make(QStringLiteral("pw"), 1000);
    const QStringList parts = good.split(QLatin1Char('$'));
    // Replaces one of the four parts, counted from 0: with(1, "0") gives the scheme, a count of 0,
    // and the original salt and key.
    const auto with = [&parts](int at, const QString &value) {
        QStringList changed = parts;
        changed[at] = value;
        return changed.join(QLatin1Char('$'));
    };
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << QString();
    QTest::newRow("uppercase digest") << PasswordHash::legacyDigest(QStringLiteral("pw")).toUpper();
    QTest::newRow("short digest") << PasswordHash::legacyDigest(QStringLiteral("pw")).left(63);
    QTest::newRow("other scheme") << with(0, QStringLiteral("pbkdf2-sha1"));
    QTest::newRow("no count") << with(1, QString());
    QTest::newRow("zero count") << with(1, QStringLiteral("0"));
    QTest::newRow("negative count") << with(1, QStringLiteral("-5"));
    // Larger than a 32-bit int can hold (2147483647), so it must be refused and not wrapped round
    // to some usable count.
    QTest::newRow("huge count") << with(1, QStringLiteral("99999999999"));
    QTest::newRow("count not a number") << with(1, QStringLiteral("nan"));
    QTest::newRow("bad salt") << with(2, QStringLiteral("!!!"));
    QTest::newRow("empty salt") << with(2, QString());
    // Valid base64, but 16 bytes where a full key has 32, so the length has to be checked as well.
    QTest::newRow("short key") << with(3, QString::fromLatin1(QByteArray(16, 'k').toBase64()));
    QTest::newRow("extra part") << good + QStringLiteral("$x");
}

void TstUsers::malformedStoredValuesNeverMatch()
{
    QFETCH(QString, stored);
    // The password is the one the value was made from, so a refusal can only come from the damaged
    // form.
    QVERIFY(!PasswordHash::verify(stored, QStringLiteral("pw")));
    // A malformed value is not an older one: it must not be reported as due for a rewrite.
    QVERIFY(!PasswordHash::needsRehash(stored));
}

void TstUsers::logHoldsNoPasswordNorHash()
{
    const QString legacy = PasswordHash::legacyDigest(QStringLiteral("old secret"));
    UsersDb db(
        {QStringLiteral("CREATE TABLE Logins (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserName TEXT UNIQUE, "
                        "PasswordHash TEXT)"),
         QStringLiteral("INSERT INTO Logins (UserName, PasswordHash) VALUES ('legacy', '%1')").arg(legacy)});
    QStringList stored{legacy};
    {
        // Created before Users and so destroyed after it: messages from the construction and
        // destruction of Users are captured too.
        AllMessages messages;
        Users users;
        administer(users);
        QVERIFY(users.addUi(QStringLiteral("op"), QStringLiteral("new secret")));
        stored << db.hashOf(QStringLiteral("op"));
        QVERIFY(!users.addUi(QStringLiteral("op"), QStringLiteral("other secret")));
        QVERIFY(!users.loginUi(QStringLiteral("op"), QStringLiteral("wrong secret")));
        QVERIFY(users.loginUi(QStringLiteral("op"), QStringLiteral("new secret")));
        QVERIFY(users.authUi(QStringLiteral("legacy"), QStringLiteral("old secret")));
        QVERIFY(users.loginUi(QStringLiteral("legacy"), QStringLiteral("old secret")));
        // Read again because the log-in above replaced the old digest with a salted hash; both
        // values must stay out of the log.
        stored << db.hashOf(QStringLiteral("legacy"));
        // The log-ins above replaced the administrator as the current user, and setUi() would be
        // refused without this.
        administer(users);
        QVERIFY(users.setUi(QStringLiteral("op"), QStringLiteral("set secret")));
        stored << db.hashOf(QStringLiteral("op"));
        // A name with a line break is logged on one line.
        QVERIFY(users.addUi(QStringLiteral("two\nlines"), QStringLiteral("x")));
        QVERIFY(!users.loginUi(QStringLiteral("two\nlines"), QStringLiteral("y")));
    }
    const QString all = AllMessages::texts().join(QLatin1Char('\n'));
    // Shows that the capture worked: on an empty log, the searches for secrets below would pass
    // without proving anything.
    QVERIFY(all.contains(QStringLiteral("account row")));
    QVERIFY(all.contains(QStringLiteral("two\\nlines")));
    for (const char *secret : {"old secret", "new secret", "other secret", "wrong secret", "set secret"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    // For a salted value, mid(2) leaves the salt and the key. An old digest has no dollar sign, so
    // mid(2) leaves nothing and only the check of its last 40 characters applies.
    for (const QString &value : std::as_const(stored)) {
        QVERIFY(!value.isEmpty());
        // The salt and the key alone are secrets too.
        for (const QString &part : value.split(QLatin1Char('$')).mid(2))
            QVERIFY2(!all.contains(part), qPrintable(part));
        QVERIFY(!all.contains(value.right(40)));
    }
}

void TstUsers::accountsPastTheFirstBatchLogIn()
{
    QStringList prepare{
        QStringLiteral("CREATE TABLE Logins (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserName TEXT "
                       "UNIQUE, PasswordHash TEXT)")};
    // Creates u0 to u299 with passwords p0 to p299. The old digest spares the test 300 runs of the
    // slow salted hash.
    for (int i = 0; i < 300; ++i)
        prepare << QStringLiteral("INSERT INTO Logins (UserName, PasswordHash) VALUES ('u%1', '%2')")
                       .arg(i)
                       .arg(PasswordHash::legacyDigest(QStringLiteral("p%1").arg(i)));
    UsersDb db(prepare);
    Users users;
    // The last of the 300 rows, so the lookup has to reach beyond the rows loaded first.
    QVERIFY(users.authUi(QStringLiteral("u299"), QStringLiteral("p299")));
    administer(users);
    // The new account lands behind all the others, and both the change and the check that follow
    // must find it there.
    QVERIFY(users.addUi(QStringLiteral("late"), QStringLiteral("x")));
    QVERIFY(users.setUi(QStringLiteral("late"), QStringLiteral("y")));
    QVERIFY(users.authUi(QStringLiteral("late"), QStringLiteral("y")));
}

void TstUsers::unreadableTableIsReported()
{
    // The order matters: the view needs its table when written, and dropping the table leaves the
    // view in place. Logins then exists by name, but every read of it fails.
    UsersDb db({QStringLiteral("CREATE TABLE gone (x)"),
                QStringLiteral("CREATE VIEW Logins AS SELECT x FROM gone"),
                QStringLiteral("DROP TABLE gone")});
    // Opened before Users, because the failure is already logged while Users is being constructed.
    XLogCapture log;
    Users users;
    QVERIFY(!users.isSelected());
    QCOMPARE(log.count(QStringLiteral("\"users\""), QtCriticalMsg), 1);
    // Without a readable table, a check is answered with a refusal, even for an empty password.
    QVERIFY(!users.authUi(QStringLiteral("admin"), QString()));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstUsers)
#include "tst_users.moc"
