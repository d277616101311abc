/*
 * Sends real HTTP requests to a RemoteWorld and checks four results: the status, the body, the
 * signals emitted by world.active and the lines captured in world.log. Each test, and each row of
 * a table-driven test, builds its own world, so signal and line counts start afresh. The logging
 * filter belongs to the whole process and outlives a world, so tests that send new rules install
 * x.debug=true again before they end.
 */
#include "RemoteWorld.h"
#include "UsersDb.h"

#include "records/User.h"
#include "remote/LogThrottle.h"
#include "records/Users.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Text that does not parse, or whose top level is no object, gives an empty object without any
// error. A typing slip in an expected answer therefore shows up as a comparison with {}.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// This is a ready-made JSON value, not JSON text, so the \n in it is a real line break between the
// two rules.
const QJsonObject rulesExample{{"rules", "*.debug=false\n*.critical=false"}};

// The windows a remote client may open, in the order "None" opens them all.
const QStringList windows{"windowIoConf",    "windowOptions",       "windowAdlink",
                          "windowOnTheFly",  "windowSession",       "windowJob",
                          "windowProject",   "windowSessionReport", "windowProjectReport",
                          "windowJobReport", "windowParcelsReport", "windowThreads",
                          "windowParcels",   "windowCpk",           "windowMapping",
                          "windowException", "windowAccountsMgr"};

// The scheme is a parameter so that rows can vary its case or name while the encoded pair stays
// the same.
QByteArray basic(const QByteArray &scheme, const QByteArray &pair)
{
    return scheme + ' ' + pair.toBase64();
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once for
// each row.
class TstDaemonPages : public QObject {
    Q_OBJECT

private slots:
    void windowShowAndHide_data();
    void windowShowAndHide();
    void pageSwitch_data();
    void pageSwitch();
    void loggingFilterRules();
    void clientTextStaysBoundedInTheLog_data();
    void clientTextStaysBoundedInTheLog();
    void staticResources();
    void auth_data();
    void auth();
    void authFollowsTheConfiguredPair();
};

// The verb and name form the request path. The emitted column lists the window names the matching
// signal must carry, in order, and stays empty where the request is refused.
void TstDaemonPages::windowShowAndHide_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<QString>("loggedIn"); // empty: nobody
    // This relies on windowAccountsMgr being the last entry of windows: of 17 names the first 16
    // remain. An entry added after it would make this drop the wrong window.
    const QStringList allButAccounts = windows.mid(0, windows.size() - 1);
    const QJsonObject refused =
        obj(R"({"error":"administrator not logged in","window":"windowAccountsMgr"})");
    QTest::newRow("show one") << QByteArray("show") << "windowCpk" << 200 << obj(R"({"window":"windowCpk"})")
                              << QStringList{"windowCpk"} << "";
    QTest::newRow("hide one") << QByteArray("hide") << "windowIoConf" << 200
                              << obj(R"({"window":"windowIoConf"})") << QStringList{"windowIoConf"} << "";
    QTest::newRow("show all, administrator")
        << QByteArray("show") << "None" << 200 << obj(R"({"window":"all"})") << windows << "admin";
    // Without an administrator the request still succeeds with the same answer, but the accounts
    // window is left out, so 16 signals are expected instead of 17.
    QTest::newRow("show all, logged out")
        << QByteArray("show") << "None" << 200 << obj(R"({"window":"all"})") << allButAccounts << "";
    // Hiding needs no login, so all 17 names are expected here although nobody is logged in.
    QTest::newRow("hide all") << QByteArray("hide") << "None" << 200 << obj(R"({"window":"all"})") << windows
                              << "";
    QTest::newRow("accounts, administrator")
        << QByteArray("show") << "windowAccountsMgr" << 200 << obj(R"({"window":"windowAccountsMgr"})")
        << QStringList{"windowAccountsMgr"} << "admin";
    QTest::newRow("accounts, logged out")
        << QByteArray("show") << "windowAccountsMgr" << 403 << refused << QStringList{} << "";
    // Being logged in is not enough: an operator gets the same 403 and the same error text as
    // nobody at all.
    QTest::newRow("accounts, operator")
        << QByteArray("show") << "windowAccountsMgr" << 403 << refused << QStringList{} << "op1";
    QTest::newRow("accounts hidden, logged out")
        << QByteArray("hide") << "windowAccountsMgr" << 200 << obj(R"({"window":"windowAccountsMgr"})")
        << QStringList{"windowAccountsMgr"} << "";
    // Only the exact spelling "None" stands for all windows. In lower case it is treated like an
    // unknown window name: 400, the name echoed, nothing emitted.
    QTest::newRow("none in lower case")
        << QByteArray("hide") << "none" << 400 << obj(R"({"window":"none"})") << QStringList{} << "";
    QTest::newRow("operator's own window") << QByteArray("show") << "windowAutoTest" << 400
                                           << obj(R"({"window":"windowAutoTest"})") << QStringList{} << "";
    QTest::newRow("operator's own window, audit") << QByteArray("show") << "windowAutoAudit" << 400
                                                  << obj(R"({"window":"windowAutoAudit"})") << QStringList{} << "";
    QTest::newRow("case matters") << QByteArray("show") << "windowcpk" << 400
                                  << obj(R"({"window":"windowcpk"})") << QStringList{} << "";
}

void TstDaemonPages::windowShowAndHide()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QJsonObject, answer);
    QFETCH(QStringList, emitted);
    QFETCH(QString, loggedIn);
    UsersDb db;
    // Declared before world, so it is destroyed after it: the registry is given the address of
    // this local object, which has to stay valid while the world runs.
    Users users;
    if (!loggedIn.isEmpty()) {
        auto *user = new User;
        user->setUserName(loggedIn);
        users.setUser(user);
    }
    RemoteWorld world;
    objectRegistry.users = &users;
    // A spy records only what is emitted after its construction, so both must exist before the
    // request is sent.
    QSignalSpy shown(&world.active, &ActiveObject::windowShow);
    QSignalSpy hidden(&world.active, &ActiveObject::windowHide);
    const HttpAnswer reply =
        world.http("POST", QStringLiteral("/window/%1/%2").arg(QString::fromLatin1(verb), name), "");
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json(), answer);
    // The verb picks the spy that must hold the expected names; the other one must stay empty,
    // which catches a show that also hides or the reverse.
    QSignalSpy &spy = verb == "show" ? shown : hidden;
    QStringList names;
    for (const QList<QVariant> &args : spy)
        names << args.at(0).toString();
    // Comparing lists checks the order and any duplicates as well as the set of names.
    QCOMPARE(names, emitted);
    QCOMPARE((verb == "show" ? hidden : shown).count(), 0);
    // One line for a named window; none for all of them or a refusal.
    QCOMPARE(world.log.count(QStringLiteral("window %1:").arg(QString::fromLatin1(verb)), QtInfoMsg),
             emitted.size() == 1 ? 1 : 0);
}

void TstDaemonPages::pageSwitch_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("forwarded");
    QTest::newRow("production") << QStringLiteral("AutoProg") << true;
    QTest::newRow("positioning") << QStringLiteral("Positioning") << true;
    QTest::newRow("case matters") << QStringLiteral("autoprog") << false;
    QTest::newRow("no such page") << QStringLiteral("NoSuchPage") << false;
    // The name is far longer than a log line may be, so this row tests the size check at the end
    // of pageSwitch as well as the refusal to forward.
    QTest::newRow("60,000 characters") << QString(60000, QLatin1Char('p')) << false;
}

// Any name is answered as asked; only a page the main window has reaches it: it would
// write any other to the log whole.
void TstDaemonPages::pageSwitch()
{
    QFETCH(QString, page);
    QFETCH(bool, forwarded);
    RemoteWorld world;
    QSignalSpy switched(&world.active, &ActiveObject::pageSw);
    const HttpAnswer reply = world.http("POST", "/page/switch/" + page, "");
    QCOMPARE(reply.status, 200);
    // The answer repeats the name in full, even the one of 60,000 characters; only the log
    // shortens it.
    QCOMPARE(reply.json(), QJsonObject({{"page", page}}));
    QCOMPARE(switched.size(), forwarded ? 1 : 0);
    if (forwarded)
        QCOMPARE(switched.takeFirst().at(0).toString(), page);
    const int lines = world.log.count(QStringLiteral("page switch: no such page"), QtWarningMsg);
    QCOMPARE(lines, forwarded ? 0 : 1);
    // The limit is checked on every captured line, not just the warning, and in UTF-8 bytes rather
    // than characters. The failure message is itself cut to 200 characters.
    for (const XLogCapture::Record &record : world.log.records())
        QVERIFY2(record.text.toUtf8().size() < 700, qPrintable(record.text.left(200)));
}

void TstDaemonPages::loggingFilterRules()
{
    RemoteWorld world;
    // Not JSON, and no "rules": the example, the filter untouched.
    HttpAnswer reply = world.http("POST", "/logging/set_filter_rules", "rules=x.info=false");
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.json(), rulesExample);
    QCOMPARE(world.log.count("non-json-body:", QtWarningMsg), 1);
    // This body is valid JSON with a misspelt key, so it gets the same 400 and example as the
    // first, by way of the missing "rules".
    reply = world.http("POST", "/logging/set_filter_rules", R"({"rule":"x.info=false"})");
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.json(), rulesExample);
    QVERIFY(lcX().isInfoEnabled());

    // A flood is refused before it reaches the log.
    const QByteArray flood = QByteArray(R"({"rules":")") + QByteArray(20000, 'a') + "\"}";
    // The body is well-formed JSON of 20,012 bytes with a "rules" text, so its size is what gets
    // it refused.
    QCOMPARE(world.http("POST", "/logging/set_filter_rules", flood).status, 400);
    // This has to come before the accepted request below, which writes exactly this line.
    QCOMPARE(world.log.count("setting logging filter rules", QtInfoMsg), 0);

    // The new rules take effect at once; the line that announces them is cut and shows
    // the line break escaped, with the client's address.
    reply = world.http("POST", "/logging/set_filter_rules", R"({"rules":"x.info=false\nx.debug=false"})");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json(), obj(R"({"ack":"ok"})"));
    // In the raw string \n is a JSON escape, which the parser turns into a real line break, so two
    // rules arrive. Neither names warnings, which therefore stay on.
    QVERIFY(!lcX().isInfoEnabled());
    QVERIFY(!lcX().isDebugEnabled());
    QVERIFY(lcX().isWarningEnabled());
    // Kept in one variable so that the begin and end iterators given to find_if belong to the same
    // container.
    const auto records = world.log.records();
    const auto line = std::find_if(records.cbegin(), records.cend(), [](const XLogCapture::Record &r) {
        return r.text.startsWith(QLatin1String("setting logging filter rules"));
    });
    QVERIFY(line != records.cend());
    QVERIFY2(!line->text.contains('\n'), qPrintable(line->text));
    QVERIFY2(line->text.contains("127.0.0.1"), qPrintable(line->text));

    // A value that is no text installs no rules at all: everything is back on.
    reply = world.http("POST", "/logging/set_filter_rules", R"({"rules":5})");
    QCOMPARE(reply.json(), obj(R"({"ack":"ok"})"));
    QVERIFY(lcX().isInfoEnabled());
    // The filter would otherwise stay as the last request left it for the tests that follow.
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true"));
}

void TstDaemonPages::clientTextStaysBoundedInTheLog_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");
    // About 7 KB: long enough to need cutting, yet well short of the 20,000 characters that
    // loggingFilterRules sees refused before logging. Its first rule leaves info lines on, so the
    // announcement can still be written.
    const QByteArray longRules = R"({"rules":"x.debug=true\n)" + QByteArray(7000, 'r') + "\"}";
    QTest::newRow("filter rules") << QStringLiteral("/logging/set_filter_rules") << longRules
                                  << QStringLiteral("setting logging filter rules");
    QTest::newRow("unknown page") << QStringLiteral("/page/switch/") + QString(60000, QLatin1Char('p'))
                                  << QByteArray() << QStringLiteral("page switch: no such page");
    QTest::newRow("body that is no JSON") << QStringLiteral("/logging/set_filter_rules")
                                          << QByteArray(7000, '{') << QStringLiteral("non-json-body:");
}

// One client asking again and again writes a few lines, each with its text cut short.
void TstDaemonPages::clientTextStaysBoundedInTheLog()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    RemoteWorld world;
    // The rows differ in whether the request is accepted, so only the arrival of an answer is
    // checked here; the log is what matters.
    for (int i = 0; i < 100; ++i)
        QVERIFY(world.http("POST", path, body).status != 0);
    // Done before the checks, because a failed check returns at once and would leave the client's
    // rules in force for later tests.
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true"));
    const int lines = world.log.count(line, QtInfoMsg, true);
    // The lower bound keeps the test from passing merely because nothing was logged; the upper one
    // shows that most of the 100 requests left no line of their own.
    QVERIFY2(lines > 0 && lines <= LogThrottle::warningsPerWindow, qPrintable(QString::number(lines)));
    // The extra 200 bytes leave room for the wording around the client's text.
    for (const XLogCapture::Record &record : world.log.records())
        QVERIFY2(record.text.toUtf8().size() <= outsideTextLimit + 200, qPrintable(record.text.left(200)));
}

void TstDaemonPages::staticResources()
{
    RemoteWorld world;
    const HttpAnswer page = world.http("GET", "/");
    QCOMPARE(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    QVERIFY(html.contains("<title>DRAVIK HALVORIN-ZN42</title>"));
    QVERIFY(html.contains("<h1>ZN42</h1>"));
    QVERIFY(html.contains(R"(id="date")"));
    QVERIFY(html.contains(QStringLiteral("感谢使用！")));
    QVERIFY(html.contains(R"(src="jquery-3.7.1.min.js")"));

    // The minified jQuery 3.7.1 of the npm registry, byte for byte.
    const HttpAnswer script = world.http("POST", "/jquery-3.7.1.min.js", "");
    // The script is requested with POST while the page and icon use GET, so the route must answer
    // that method too.
    QCOMPARE(script.status, 200);
    // Checked before the hash, since a wrong size says more about a truncated file than two
    // differing digests.
    QCOMPARE(script.body.size(), 87533);
    QCOMPARE(QCryptographicHash::hash(script.body, QCryptographicHash::Sha256).toHex(),
             QByteArray("fc9a93dd241f6b045cbff0481cf4e1901becd0e12fb45166a8f17f95823f0b1a"));

    // An icon file of three images, as the resource holds it.
    const HttpAnswer icon = world.http("GET", "/favicon.ico");
    QCOMPARE(icon.status, 200);
    QFile resource(QStringLiteral(":/assets/favicon.ico"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(icon.body, resource.readAll());
    // The explicit length is needed because the first byte is zero: without it the array would end
    // there and be empty. The bytes are three little-endian 16-bit numbers: 0, the type 1 for an
    // icon, and the count 3.
    QCOMPARE(icon.body.left(6), QByteArray("\0\0\1\0\3\0", 6));

    // The icon font is in the resources for the user interface.
    QVERIFY(QFile::exists(QStringLiteral(":/assets/fonts/fa-solid-900.ttf")));
}

// The rows show that the scheme is compared without regard to case, while user and password must
// match exactly.
void TstDaemonPages::auth_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("status");
    QTest::newRow("right pair") << basic("Basic", "Bertold:blue harbor") << 200;
    QTest::newRow("scheme in capitals") << basic("BASIC", "Bertold:blue harbor") << 200;
    QTest::newRow("blanks around and between")
        << "  Basic    " + QByteArray("Bertold:blue harbor").toBase64() + "  " << 200;
    // The asterisk is no Base64 character. A decoder that skips it after the first four characters
    // still yields the right pair, hence 200.
    QTest::newRow("stray characters skipped")
        << "Basic " + QByteArray("Bertold:blue harbor").toBase64().insert(4, "*") << 200;
    QTest::newRow("wrong password") << basic("Basic", "Bertold:blue harbour") << 401;
    QTest::newRow("password case") << basic("Basic", "Bertold:Blue harbor") << 401;
    QTest::newRow("user case") << basic("Basic", "bertold:blue harbor") << 401;
    // The split is at the first colon, so the user here is empty and the rest counts as password.
    QTest::newRow("leading colon") << basic("Basic", ":Bertold:blue harbor") << 401;
    QTest::newRow("no colon") << basic("Basic", "Bertoldblue harbor") << 401;
    QTest::newRow("other scheme") << basic("Bearer", "Bertold:blue harbor") << 401;
    QTest::newRow("scheme alone") << QByteArray("Basic") << 401;
    // A null array, unlike an empty one, makes auth send no Authorization header at all.
    QTest::newRow("no header") << QByteArray() << 401;
}

void TstDaemonPages::auth()
{
    QFETCH(QByteArray, header);
    QFETCH(int, status);
    RemoteWorld world;
    const Headers headers = header.isNull() ? Headers{} : Headers{{"Authorization", header}};
    const HttpAnswer reply = world.http("GET", "/auth", {}, headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, status == 200 ? QByteArray("Success\n") : QByteArray("Authentication required\n"));
    // A failure names the client, never what it sent.
    QCOMPARE(world.log.count("credential check failed from 127.0.0.1", QtWarningMsg), status == 200 ? 0 : 1);
    for (const XLogCapture::Record &record : world.log.records()) {
        // The fragment is common to the right password and its misspelt and recapitalised
        // variants, so one check covers them all. The next check looks for the right pair in its
        // encoded form.
        QVERIFY2(!record.text.contains("harbo"), qPrintable(record.text));
        QVERIFY2(!record.text.contains(QByteArray("Bertold:blue harbor").toBase64()),
                 qPrintable(record.text));
    }
}

void TstDaemonPages::authFollowsTheConfiguredPair()
{
    RemoteWorld world("remote_auth_user=op\nremote_auth_password=pa:ss word\n");
    // Uses DELETE where auth uses GET, so the credential check must answer both methods alike.
    const auto status = [&](const QByteArray &pair) {
        return world.http("DELETE", "/auth", {}, {{"Authorization", basic("Basic", pair)}}).status;
    };
    // The password runs from the first colon to the end, colons included.
    QCOMPARE(status("op:pa:ss word"), 200);
    // The part up to the second colon must be refused; a split at each colon would wrongly accept
    // it.
    QCOMPARE(status("op:pa"), 401);
    // The pair that auth accepts without these settings no longer works once another is
    // configured.
    QCOMPARE(status("Bertold:blue harbor"), 401);
}

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file itself.
QTEST_GUILESS_MAIN(TstDaemonPages)
#include "tst_daemon_pages.moc"
