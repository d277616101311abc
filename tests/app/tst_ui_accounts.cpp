// Log-in, the administrator's password and the accounts window, with the account module
// on and no configured user: a fresh installation that has only its "admin" account.
#include "UiWorld.h"

#include "app/AccountsBringUp.h"
#include "core/ActiveObject.h"
#include "records/User.h"
#include "records/Users.h"

// The slots are one sequence over a single UiWorld, run by Qt Test in the order declared, and they
// hand state on. The log-in test leaves "admin" logged in, adminPassword changes its password to
// "n3w one" for the later log-ins, accountsWindow leaves its window open, and
// operatorIsNoAdministrator adds the "op1" that the last test looks for. A slot moved or run alone
// loses what it starts from.
class TstUiAccounts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loginCoversTheWindowUntilItSucceeds();
    void adminPassword();
    void accountsWindow();
    void operatorIsNoAdministrator();
    void windowGoesWithTheAdministrator_data();
    void windowGoesWithTheAdministrator();

private:
    // The cast is unchecked, so the registry has to hold a Users here.
    Users *users() const { return static_cast<Users *>(objectRegistry.users); }
    // Empty while nobody is logged in, so a comparison with a name fails instead of reading
    // through a null user.
    QString userName() const { return users()->user() ? users()->user()->userName() : QString(); }
    bool visible(const QString &name) const { return ui->visible(name); }
    bool enabled(const QString &name) const { return ui->enabled(name); }
    QString text(const QString &name) const { return ui->text(name); }
    // False for an item that is not found, which lets waitFor poll it while the form is still
    // coming up.
    bool focused(const QString &name) const { return ui->item(name) && ui->item(name)->hasActiveFocus(); }
    // Takes the second colon-separated part of each row, so a row "a:b:c" gives "b". The order of
    // the rows is kept: a position in this list serves further down as the row number for
    // removeUi.
    QStringList names() const
    {
        QStringList all;
        for (const QString &row : ui->usersDb->rows())
            all << row.section(QLatin1Char(':'), 1, 1);
        return all;
    }
    // Replaces the text of a field by typing, as an operator would. A QVERIFY that fails in a
    // helper like this one returns from the helper alone: the test is marked failed, but its
    // caller goes on with the next line.
    void typeInto(const QString &name, const QString &text)
    {
        QQuickItem *field = ui->item(name);
        QVERIFY2(field, qPrintable(name));
        // Keys go to the active window, as the operator's would after a click on it.
        QVERIFY(UiWorld::focus(field->window()));
        // Emptied first, so the typed text does not join what an earlier step left in the field.
        field->setProperty("text", QString());
        UiWorld::type(field, text);
    }
    // An error line stands right under the last field it is about, over the same column.
    void underField(const QString &error, const QString &field)
    {
        QQuickItem *line = ui->item(error);
        QQuickItem *above = ui->item(field);
        QVERIFY(line && above);
        // Both rectangles go to scene coordinates, because the two items may have different
        // parents and their own x and y could not be compared.
        const QRectF lineRect = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
        const QRectF fieldRect = above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
        // Put together before the checks, so a failure prints both rectangles and not just a false
        // condition.
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5, %6 at %7,%8 %9x%10")
                                  .arg(error)
                                  .arg(lineRect.x())
                                  .arg(lineRect.y())
                                  .arg(lineRect.width())
                                  .arg(lineRect.height())
                                  .arg(field)
                                  .arg(fieldRect.x())
                                  .arg(fieldRect.y())
                                  .arg(fieldRect.width())
                                  .arg(fieldRect.height());
        // The gap may be 0 to 40: under a field that ends at 200, a line starting at 200 or 240
        // passes, while one at 199 overlaps and one at 241 is too far away.
        QVERIFY2(lineRect.top() >= fieldRect.bottom() && lineRect.top() - fieldRect.bottom() <= 40,
                 qPrintable(where));
        // Some shared width is enough. Edges that merely touch do not count, as both comparisons
        // are strict.
        QVERIFY2(lineRect.left() < fieldRect.right() && lineRect.right() > fieldRect.left(),
                 qPrintable(where));
    }
    void pressReturn(const QString &name)
    {
        QQuickItem *field = ui->item(name);
        // The key is sent to the window, which passes it to the item with the focus, so the field
        // must have the focus first.
        field->forceActiveFocus();
        QTest::keyClick(static_cast<QWindow *>(field->window()), Qt::Key_Return);
    }
    // For log-ins that must succeed: it waits for the form to appear, fills it in and waits for it
    // to go. A refused log-in would run into the second wait, so the tests of refusals fill in the
    // form themselves.
    void login(const QString &name, const QString &password)
    {
        QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("popupLogin")); }));
        typeInto(QStringLiteral("login.userName"), name);
        typeInto(QStringLiteral("login.password"), password);
        QVERIFY(ui->click(QStringLiteral("login.login")));
        QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupLogin")); }));
        QCOMPARE(userName(), name);
    }
    // Goes through the menu, so somebody has to be logged in and the form must not cover the
    // window. It returns with the form showing, which is where login() starts.
    void logout()
    {
        QVERIFY(ui->clickMenu(QStringLiteral("main.menuUsers"), QStringLiteral("main.actionLogout")));
        QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("popupLogin")); }));
        QVERIFY(!users()->user());
    }

    // Made in initTestCase once the environment is set. The helpers above use it without a check.
    std::unique_ptr<UiWorld> ui;
};

void TstUiAccounts::initTestCase()
{
    // Both variables are set before the UiWorld is made, so that what it brings up finds them.
    // With no user named there, the program starts with nobody logged in, which the first test
    // relies on.
    qputenv("tovra_is_account_module_enabled", "true");
    qputenv("tovra_user", "");
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    QVERIFY(UiWorld::focus(ui->window));
}

void TstUiAccounts::loginCoversTheWindowUntilItSucceeds()
{
    QVERIFY(!users()->user());
    QVERIFY(visible(QStringLiteral("popupLogin")));
    // The focus may arrive later than the form itself, hence the wait.
    QVERIFY(ui->waitFor([&] { return focused(QStringLiteral("login.userName")); }));

    // Nor from outside: the accounts window would add an account without a log-in.
    // The route would ask the window to show before it answers.
    QSignalSpy asked(objectRegistry.activeObject, &ActiveObject::windowShow);
    QCOMPARE(ui->http("POST", "/window/show/windowAccountsMgr", "").status, 403);
    QCOMPARE(asked.count(), 0);
    QVERIFY(!visible(QStringLiteral("windowAccountsMgr")));

    // Nothing behind it can be reached: a click that reached the menu would have opened it
    // in its own handling.
    QVERIFY(ui->click(QStringLiteral("main.menuFile")));
    QVERIFY(!visible(QStringLiteral("menuFile")));

    // Nor by a key: a shortcut (a menu's Alt+letter among them) types nothing into the
    // form, in either field, whether it holds text or not.
    for (const char *name : {"login.userName", "login.password"}) {
        QQuickItem *field = ui->item(QString::fromLatin1(name));
        // The empty text shows that a shortcut adds nothing, and "ad" that it neither adds nor
        // replaces: after Alt+F the field must still read "ad", not "adf" or "f".
        for (const QString &before : {QString(), QStringLiteral("ad")}) {
            field->setProperty("text", before);
            field->forceActiveFocus();
            auto *window = static_cast<QWindow *>(field->window());
            const std::pair<Qt::Key, Qt::KeyboardModifiers> shortcuts[] = {
                {Qt::Key_F, Qt::AltModifier},
                {Qt::Key_U, Qt::AltModifier},
                {Qt::Key_F, Qt::AltModifier | Qt::ShiftModifier},
                {Qt::Key_H, Qt::MetaModifier}};
            // All four are sent before the one comparison, so a failure does not tell which of
            // them typed.
            for (const auto &[key, modifiers] : shortcuts)
                QTest::keyClick(window, key, modifiers);
            QCOMPARE(field->property("text").toString(), before);
            QVERIFY(!visible(QStringLiteral("menuFile")));
        }
        // The name has to be empty again for the check that Return does not move on without one.
        field->setProperty("text", QString());
    }
    // The loop ended with the focus in the password, and the next steps start from the name.
    ui->item(QStringLiteral("login.userName"))->forceActiveFocus();

    // Return moves on only from a name.
    pressReturn(QStringLiteral("login.userName"));
    QVERIFY(focused(QStringLiteral("login.userName")));
    UiWorld::type(ui->item(QStringLiteral("login.userName")), QStringLiteral("admin"));
    pressReturn(QStringLiteral("login.userName"));
    QVERIFY(focused(QStringLiteral("login.password")));
    QCOMPARE(ui->find(QStringLiteral("login.password"))->property("echoMode").toInt(),
             2); // TextInput.Password

    // A refused log-in keeps the form and both texts, so the operator can correct the password
    // alone. The error is read without a wait: it must be there by the time click returns.
    UiWorld::type(ui->item(QStringLiteral("login.password")), QStringLiteral("wrong"));
    QVERIFY(ui->click(QStringLiteral("login.login")));
    QCOMPARE(text(QStringLiteral("login.errMsg")), QStringLiteral("Failed to login."));
    underField(QStringLiteral("login.errMsg"), QStringLiteral("login.password"));
    QVERIFY(visible(QStringLiteral("popupLogin")));
    QVERIFY(!users()->user());
    QCOMPARE(text(QStringLiteral("login.userName")), QStringLiteral("admin"));
    QCOMPARE(text(QStringLiteral("login.password")), QStringLiteral("wrong"));
    ui->screenshots(QStringLiteral("login"));

    // The factory password of a fresh installation logs in, with Return in the password.
    typeInto(QStringLiteral("login.password"), AccountsBringUp::defaultAdminPassword);
    // The name "admin" still stands from the refused try, so the new password and Return are
    // enough.
    pressReturn(QStringLiteral("login.password"));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupLogin")); }));
    QCOMPARE(userName(), QStringLiteral("admin"));
    QVERIFY(users()->user()->isAdmin());
    // Success has to empty the form, or the next log-out would offer the last password to whoever
    // comes next.
    for (const char *name : {"login.userName", "login.password", "login.errMsg"})
        QVERIFY2(text(QString::fromLatin1(name)).isEmpty(), name);
    QVERIFY(enabled(QStringLiteral("main.actionSetAdminPassword")));
    QVERIFY(enabled(QStringLiteral("main.actionAccountsMgr")));
}

void TstUiAccounts::adminPassword()
{
    const QString factory = AccountsBringUp::defaultAdminPassword;
    // Kept from before the first try, to show after the refusals that they left the stored hash as
    // it was.
    const QString stored = ui->usersDb->hashOf(QStringLiteral("admin"));
    QVERIFY(!stored.isEmpty());
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuUsers"), QStringLiteral("main.actionSetAdminPassword")));
    QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("popupSetAdminPassword")); }));
    // In the questions' window, in front of every window of the program, with the keyboard.
    QQuickWindow *host = ui->item(QStringLiteral("adminPassword.old"))->window();
    // The host is kept in a variable because the end of this test checks that it hides again.
    QVERIFY(host && host->isVisible());
    QCOMPARE(host->objectName(), QStringLiteral("questionHost"));
    for (const char *name : {"adminPassword.old", "adminPassword.new", "adminPassword.repeat"})
        QCOMPARE(ui->find(QString::fromLatin1(name))->property("echoMode").toInt(), 2);
    // The first field has the keyboard at the opening: keys typed at once land there.
    QVERIFY(UiWorld::focus(host));
    QVERIFY(ui->waitFor([&] { return ui->item(QStringLiteral("adminPassword.old"))->hasActiveFocus(); }));
    // Sent to the window and not to a field, so they land wherever the focus really is.
    for (const char key : {'t', 'y', 'p', 'e', 'd'})
        QTest::keyClick(host, key);
    QCOMPARE(text(QStringLiteral("adminPassword.old")), QStringLiteral("typed"));

    // Differing new fields stop before the old password is looked at (it is wrong here).
    typeInto(QStringLiteral("adminPassword.old"), QStringLiteral("not it"));
    typeInto(QStringLiteral("adminPassword.new"), QStringLiteral("n3w one"));
    typeInto(QStringLiteral("adminPassword.repeat"), QStringLiteral("n3w on"));
    QVERIFY(ui->click(QStringLiteral("adminPassword.set")));
    QCOMPARE(text(QStringLiteral("adminPassword.errMsg")), QStringLiteral("Not Match"));

    // Now the new fields agree, so the check gets as far as the old password, which is still "not
    // it", and the message changes.
    typeInto(QStringLiteral("adminPassword.repeat"), QStringLiteral("n3w one"));
    QVERIFY(ui->click(QStringLiteral("adminPassword.set")));
    QCOMPARE(text(QStringLiteral("adminPassword.errMsg")), QStringLiteral("Failed to authenticate."));
    underField(QStringLiteral("adminPassword.errMsg"), QStringLiteral("adminPassword.repeat"));
    QCOMPARE(ui->usersDb->hashOf(QStringLiteral("admin")), stored);
    ui->screenshots(QStringLiteral("adminPassword"));

    // Correcting the old password is enough: both new fields still hold "n3w one" from the refused
    // try.
    typeInto(QStringLiteral("adminPassword.old"), factory);
    QVERIFY(ui->click(QStringLiteral("adminPassword.set")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupSetAdminPassword")); }));
    // Asked of the accounts directly and both ways, since the new password must replace the
    // factory one and not just work beside it.
    QVERIFY(users()->authUi(QStringLiteral("admin"), QStringLiteral("n3w one")));
    QVERIFY(!users()->authUi(QStringLiteral("admin"), factory));

    // Reopened: the fields keep their text, the error is gone; "X" closes.
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuUsers"), QStringLiteral("main.actionSetAdminPassword")));
    QVERIFY(ui->waitFor([&] { return visible(QStringLiteral("popupSetAdminPassword")); }));
    QCOMPARE(text(QStringLiteral("adminPassword.errMsg")), QString());
    QCOMPARE(text(QStringLiteral("adminPassword.new")), QStringLiteral("n3w one"));
    QVERIFY(ui->click(QStringLiteral("adminPassword.x")));
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("popupSetAdminPassword")); }));
    // Waited for separately from the popup: an empty host left showing would stand in front of the
    // other windows.
    QVERIFY(ui->waitFor([&] { return !host->isVisible(); }));

    // The new password is the one the log-in takes.
    logout();
    // Filled in by hand because this try must be refused. The login() below then types over both
    // fields and leaves "admin" logged in for the next test.
    typeInto(QStringLiteral("login.userName"), QStringLiteral("admin"));
    typeInto(QStringLiteral("login.password"), factory);
    QVERIFY(ui->click(QStringLiteral("login.login")));
    QCOMPARE(text(QStringLiteral("login.errMsg")), QStringLiteral("Failed to login."));
    login(QStringLiteral("admin"), QStringLiteral("n3w one"));
}

void TstUiAccounts::accountsWindow()
{
    // The administrator is logged in: a line controller may show it as well.
    QCOMPARE(ui->http("POST", "/window/show/windowAccountsMgr", "").status, 200);
    QVERIFY(ui->shown(QStringLiteral("accounts.table")));
    QCOMPARE(ui->find(QStringLiteral("windowAccountsMgr"))->property("title").toString(),
             QStringLiteral("Accounts Management"));
    // Nothing is selected yet, so there is nothing to remove, and with empty fields there is
    // nothing to add.
    QVERIFY(!enabled(QStringLiteral("accounts.remove")));
    QVERIFY(!enabled(QStringLiteral("accounts.new")));

    typeInto(QStringLiteral("accounts.name"), QStringLiteral("op1"));
    typeInto(QStringLiteral("accounts.password"), QStringLiteral("pw1"));
    typeInto(QStringLiteral("accounts.repeatPassword"), QStringLiteral("pw1"));
    QVERIFY(ui->click(QStringLiteral("accounts.new")));
    // New accounts go to the end: "admin" is row 0 and "op1" row 1, and the cell names below count
    // the same way.
    QCOMPARE(names(), QStringList({"admin", "op1"}));
    QCOMPARE(text(QStringLiteral("accounts.errMsg")), QString());
    QCOMPARE(text(QStringLiteral("accounts.name")), QStringLiteral("op1"));
    QVERIFY(ui->shown(QStringLiteral("accounts.row1.col1")));
    QCOMPARE(ui->find(QStringLiteral("accounts.row1.col1"))->property("text").toString(),
             QStringLiteral("op1"));
    // Never the hash.
    QCOMPARE(ui->find(QStringLiteral("accounts.row1.col2"))->property("text").toString(),
             QStringLiteral("*"));

    // The fields kept "op1" and its password after the success, so a second click asks for a name
    // that is taken. It is refused and no row is added.
    QVERIFY(ui->click(QStringLiteral("accounts.new")));
    QCOMPARE(text(QStringLiteral("accounts.errMsg")), QStringLiteral("Failed to add new user."));
    QCOMPARE(names(), QStringList({"admin", "op1"}));

    // The password field still holds "pw1", so the repeated "pw2" differs from it and "op2" is not
    // added.
    typeInto(QStringLiteral("accounts.name"), QStringLiteral("op2"));
    typeInto(QStringLiteral("accounts.repeatPassword"), QStringLiteral("pw2"));
    QVERIFY(ui->click(QStringLiteral("accounts.new")));
    QCOMPARE(text(QStringLiteral("accounts.errMsg")), QStringLiteral("Not Match"));
    QCOMPARE(names(), QStringList({"admin", "op1"}));

    // The administrator's account, also the one logged in, stays, with a word why.
    QVERIFY(ui->click(QStringLiteral("accounts.row0.col0")));
    QVERIFY(ui->click(QStringLiteral("accounts.remove")));
    QCOMPARE(text(QStringLiteral("accounts.errMsg")),
             QStringLiteral("The administrator's account cannot be removed."));
    QCOMPARE(names(), QStringList({"admin", "op1"}));
    ui->screenshots(QStringLiteral("accountsRemoveRefused"));
    // A click in another column selects the row as well: column 0 was used for the administrator
    // above, column 2 here.
    QVERIFY(ui->click(QStringLiteral("accounts.row1.col2")));
    QVERIFY(enabled(QStringLiteral("accounts.remove")));
    ui->screenshots(QStringLiteral("accounts"));
    QVERIFY(ui->click(QStringLiteral("accounts.remove")));
    // A removal that succeeds clears the earlier refusal and the selection. The button goes off,
    // so it does not stay armed for the row that is left.
    QCOMPARE(names(), QStringList({"admin"}));
    QCOMPARE(text(QStringLiteral("accounts.errMsg")), QString());
    QVERIFY(!enabled(QStringLiteral("accounts.remove")));

    // Rebuilt at each showing.
    auto *window = qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowAccountsMgr")));
    UiWorld::escape(window);
    QVERIFY(ui->waitFor([&] { return !window->isVisible(); }));
    // The window stays open when this test ends, and operatorIsNoAdministrator begins by checking
    // that it is.
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuUsers"), QStringLiteral("main.actionAccountsMgr")));
    QVERIFY(ui->shown(QStringLiteral("accounts.table")));
    for (const char *name :
         {"accounts.name", "accounts.password", "accounts.repeatPassword", "accounts.errMsg"})
        QVERIFY2(text(QString::fromLatin1(name)).isEmpty(), name);
}

void TstUiAccounts::operatorIsNoAdministrator()
{
    // Allowed because the administrator is still logged in, and the name is free because
    // accountsWindow removed its own "op1". This account stays for the tests that follow.
    QVERIFY(users()->addUi(QStringLiteral("op1"), QStringLiteral("pw1")));
    // Logging out over an open window shows the log-in at once, and the window goes.
    QVERIFY(visible(QStringLiteral("windowAccountsMgr")));
    logout();
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("windowAccountsMgr")); }));
    login(QStringLiteral("op1"), QStringLiteral("pw1"));
    QVERIFY(!enabled(QStringLiteral("main.actionSetAdminPassword")));
    QVERIFY(!enabled(QStringLiteral("main.actionAccountsMgr")));
    // Somebody is logged in this time and the answer is still 403: the route asks for an
    // administrator, not just for a log-in.
    QCOMPARE(ui->http("POST", "/window/show/windowAccountsMgr", "").status, 403);
    QVERIFY(enabled(QStringLiteral("main.actionLogout")));
}

void TstUiAccounts::windowGoesWithTheAdministrator_data()
{
    // The administrator can go in two ways: to nobody, through the log-out, or straight to another
    // user with no log-out between.
    QTest::addColumn<bool>("logOut");
    QTest::newRow("log-out") << true;
    QTest::newRow("another account") << false;
}

// The window that only the administrator opens goes when the administrator does, cannot
// be brought back, and what it would ask of the accounts is refused: users.db keeps its
// rows.
void TstUiAccounts::windowGoesWithTheAdministrator()
{
    QFETCH(bool, logOut);
    // The first row finds "op1" logged in from the test before and logs it out. It ends with
    // nobody logged in, so the second row skips this step; logout() needs a user.
    if (users()->user())
        logout();
    login(QStringLiteral("admin"), QStringLiteral("n3w one"));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuUsers"), QStringLiteral("main.actionAccountsMgr")));
    QVERIFY(ui->shown(QStringLiteral("accounts.table")));
    // The window goes while it holds a complete new account, and the same "op9" is asked for
    // directly further down.
    typeInto(QStringLiteral("accounts.name"), QStringLiteral("op9"));
    typeInto(QStringLiteral("accounts.password"), QStringLiteral("pw9"));
    typeInto(QStringLiteral("accounts.repeatPassword"), QStringLiteral("pw9"));
    const QStringList before = names();
    // Makes sure that indexOf below gives a real row. With -1 the removal could be refused for the
    // bad row and would prove nothing about the administrator.
    QVERIFY(before.contains(QStringLiteral("op1")));

    if (logOut) {
        logout();
    } else {
        // The user is changed under the open window, without the log-in form, so the window has to
        // notice the change by itself.
        auto *other = new User;
        other->setUserName(QStringLiteral("op1"));
        users()->setUser(other);
    }
    QVERIFY(ui->waitFor([&] { return !visible(QStringLiteral("windowAccountsMgr")); }));
    ui->screenshots(QStringLiteral("administratorGone"));
    // Emitted directly, past the route and its 403, so the refusal has to come from the receiving
    // side as well.
    emit objectRegistry.activeObject->windowShow(QStringLiteral("windowAccountsMgr"));
    QCOMPARE(ui->http("POST", "/window/show/windowAccountsMgr", "").status, 403);
    QVERIFY(!visible(QStringLiteral("windowAccountsMgr")));

    // A free name, an existing account and an existing row: nothing in the arguments themselves
    // stands in the way, so the refusals come from the missing administrator.
    QVERIFY(!users()->addUi(QStringLiteral("op9"), QStringLiteral("pw9")));
    QVERIFY(!users()->setUi(QStringLiteral("admin"), QStringLiteral("pw9")));
    QVERIFY(!users()->removeUi(before.indexOf(QStringLiteral("op1"))));
    QCOMPARE(names(), before);
    // The names alone would not show a changed password, so the old one is tried too.
    QVERIFY(users()->authUi(QStringLiteral("admin"), QStringLiteral("n3w one")));
}

QTEST_MAIN(TstUiAccounts)
#include "tst_ui_accounts.moc"
