/*
 * Drives the job, project, session and conversion-counter endpoints over HTTP and checks the
 * status codes, JSON answers, pushed WebSocket texts and rows in sessions.db. Each test function
 * builds its own RecordsWorld, which publishes its scope objects through the global
 * objectRegistry, so a test can both send requests and call the same objects directly. Storage is
 * there only after openDatabase(); two tests leave it out. A _data function fills the table for
 * the test of the same name, which runs once per row and so gets a fresh world for each.
 */
#include "RemoteWorld.h"

#include "core/Sys.h"
#include "media/Conv.h"
#include "records/Databases.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QDir>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QWebSocket>

namespace {

// Parses an expected answer so that comparisons ignore key order and spacing. Text that is not a
// JSON object yields an empty object instead of an error.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Spliced as raw text into larger JSON by incompleteScopeBodies_data(), so it has to stay a
// complete JSON object.
const QByteArray example = R"({"name":"fake","qty":10000,"is_total":true})";

// The production scopes and the conversion counter behind the remote interface, with
// sessions.db in the library folder of a machine of their own.
struct RecordsWorld {
    // token: the one the server asks of its clients, and every request carries.
    explicit RecordsWorld(const QByteArray &token = {})
        : remote(token.isEmpty() ? QByteArray() : "remote_token=" + token + "\n",
                 RemoteWorld::WithDaemon | RemoteWorld::WithWs)
    {
        remote.bearer = token;
        // Both variables are set before Sys is built and asked for its path, so whichever step
        // reads them finds the temporary directory. They belong to the process and stay set until
        // the next world overwrites them.
        qputenv("XDG_DATA_HOME", dir.filePath("home").toUtf8());
        qputenv("XDG_DATA_DIRS", dir.filePath("share").toUtf8());
        sys = std::make_unique<Sys>();
        // SQLite can create a missing database file but not a missing folder, so this must come
        // before openDatabase().
        QDir().mkpath(sys->pathLib());
        // The registry gets the addresses of this world's own members, so they are good only while
        // the world lives. A second world alive at the same time would take over the requests of
        // the first.
        objectRegistry.sys = sys.get();
        objectRegistry.job = &job;
        objectRegistry.project = &project;
        objectRegistry.session = &session;
        objectRegistry.conv = &conv;
        objectRegistry.ws = remote.ws.get();
    }
    // The destructor body runs before the members are destroyed, so the connection is closed while
    // the temporary directory still exists. The connection name is process-wide and must be free
    // again for the next world.
    ~RecordsWorld() { closeDatabase(); }

    // By default a failing QVERIFY returns from this helper only: the test is marked as failed,
    // but its caller carries on.
    void openDatabase()
    {
        QVERIFY(Databases::open(Databases::sessions, QDir(sys->pathLib()).filePath("sessions.db"),
                                QStringLiteral(":/assets/sessions.sql")) == Databases::Opened);
    }
    // Does nothing when the connection was never opened. The false argument keeps database() from
    // opening it again, and the temporary handle is gone by the end of its statement, as
    // removeDatabase() requires that no handle is left in use.
    void closeDatabase()
    {
        if (QSqlDatabase::contains(Databases::sessions)) {
            QSqlDatabase::database(Databases::sessions, false).close();
            QSqlDatabase::removeDatabase(Databases::sessions);
        }
    }

    // Members are destroyed in reverse order, so the scopes go first, then sys and remote, and the
    // directory last.
    QTemporaryDir dir;
    RemoteWorld remote;
    std::unique_ptr<Sys> sys;
    Job job;
    Project project;
    Session session;
    Conv conv;
};

// A push client that keeps every text it receives but the time.
struct PushClient {
    explicit PushClient(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            // The tests compare exact numbers of texts, which any message carrying a "time" key
            // would upset.
            if (!text.contains(QLatin1String("\"time\"")))
                texts << text;
        });
        // This only starts the connection; it completes in the event loop, so a test has to wait
        // for the server to count the client before it expects pushes.
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    }
    QWebSocket socket;
    QStringList texts;
};

} // namespace

// Qt Test runs the private slots as tests. The class holds no fields, so what could leak from one
// test to the next is process-wide: the registry, the environment and the named database
// connections.
class TstRecordsRoutes : public QObject {
    Q_OBJECT

private slots:
    void incompleteScopeBodies_data();
    void incompleteScopeBodies();
    void refusedValuesLeaveTheScope_data();
    void refusedValuesLeaveTheScope();
    void completeBodyConfiguresTheScope_data();
    void completeBodyConfiguresTheScope();
    void newJobIsPushed();
    void listsShowRowsOnceASessionEnded();
    void jobNotStoredIsRefused();
    void listsWithoutDatabase();
    void conversionTarget_data();
    void conversionTarget();
};

void TstRecordsRoutes::incompleteScopeBodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("json");
    // Builds the expected refusal, with the example nested as an object: error("no qty") gives
    // {"example":{...},"error":"no qty"}.
    const auto error = [](const char *e) { return "{\"example\":" + example + ",\"error\":\"" + e + "\"}"; };
    for (const char *path : {"/job", "/project", "/session"}) {
        const QString p = QString::fromLatin1(path);
        // A body that does not parse is answered with the bare example and no error key. In the
        // next row {} lacks all three keys, yet only the name is reported.
        QTest::addRow("%s not json", path) << p << QByteArray("x") << example;
        QTest::addRow("%s empty", path) << p << QByteArray("{}") << error("no name");
        QTest::addRow("%s no qty", path)
            << p << QByteArray(R"({"name":"A","is_total":true})") << error("no qty");
        QTest::addRow("%s no is_total", path)
            << p << QByteArray(R"({"name":"A","qty":5})") << error("no is_total");
    }
    // An array is valid JSON, so it gets the "no name" error like an empty object, not the bare
    // example.
    QTest::addRow("array") << "/job" << QByteArray("[1]") << error("no name");
}

void TstRecordsRoutes::incompleteScopeBodies()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, json);
    RecordsWorld world;
    world.openDatabase();
    const HttpAnswer answer = world.remote.http("POST", path, body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json(), obj(json));
    // The scope is not touched.
    const QJsonObject record = world.remote.http("GET", path).json();
    // The world is new, so an untouched scope still has an empty name and an empty configuration.
    QCOMPARE(record.value("name").toString(), QString());
    QCOMPARE(record.value("conf").toObject(), QJsonObject());
    // The warning is expected just for bodies that parse but are incomplete; for "x" the log is
    // left unchecked.
    if (body != "x")
        QCOMPARE(world.remote.log.count("body", QtWarningMsg), 1);
}

void TstRecordsRoutes::refusedValuesLeaveTheScope_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // The upper bound is the largest 32-bit int. The "qty past int" row sends 2147483648, one
    // more, and must be refused.
    const QString qtyRange = QStringLiteral("a whole number from 0 to 2147483647");
    for (const char *path : {"/job", "/project", "/session"}) {
        const QString p = QString::fromLatin1(path);
        QTest::addRow("%s negative qty", path)
            << p << QByteArray(R"({"name":"j","qty":-5,"is_total":false})") << "bad qty (-5): " + qtyRange;
        QTest::addRow("%s name a number", path) << p << QByteArray(R"({"name":0,"qty":5,"is_total":false})")
                                                << "bad name (0): a text that is not empty";
        QTest::addRow("%s is_total a text", path)
            << p << QByteArray(R"({"name":"j","qty":5,"is_total":"yes"})")
            << R"(bad is_total ("yes"): true or false)";
    }
    // The message quotes the value as it is written back from the parsed number, so 1e300 appears
    // as 1e+300.
    QTest::addRow("qty 1e300") << "/job" << QByteArray(R"({"name":"j","qty":1e300,"is_total":false})")
                               << "bad qty (1e+300): " + qtyRange;
    QTest::addRow("qty past int") << "/project"
                                  << QByteArray(R"({"name":"j","qty":2147483648,"is_total":false})")
                                  << "bad qty (2147483648): " + qtyRange;
    // The quotes stay in the message, which tells the text "5" from the number 5.
    QTest::addRow("qty a text") << "/session" << QByteArray(R"({"name":"j","qty":"5","is_total":false})")
                                << R"(bad qty ("5"): )" + qtyRange;
    QTest::addRow("qty a fraction") << "/job" << QByteArray(R"({"name":"j","qty":2.5,"is_total":true})")
                                    << "bad qty (2.5): " + qtyRange;
    // A null counts as present but bad, so the error is "bad qty" and not the "no qty" of a
    // missing key.
    QTest::addRow("qty null") << "/job" << QByteArray(R"({"name":"j","qty":null,"is_total":true})")
                              << "bad qty (null): " + qtyRange;
    QTest::addRow("empty name") << "/project" << QByteArray(R"({"name":"","qty":5,"is_total":true})")
                                << R"(bad name (""): a text that is not empty)";
    QTest::addRow("name an object") << "/session" << QByteArray(R"({"name":{"a":1},"qty":5,"is_total":true})")
                                    << R"(bad name ({"a":1}): a text that is not empty)";
    QTest::addRow("is_total a number")
        << "/job" << QByteArray(R"({"name":"j","qty":5,"is_total":1})") << "bad is_total (1): true or false";
}

// A body the scope would misread is refused whole: the scope, its configuration and its
// stored row stay as the last good body left them.
void TstRecordsRoutes::refusedValuesLeaveTheScope()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // The only test that sets a token, so its requests also pass through the token check.
    RecordsWorld world("s3cret");
    world.openDatabase();
    QCOMPARE(world.remote.http("POST", path, R"({"name":"kept","qty":3,"is_total":true})").status, 200);
    const QJsonObject before = world.remote.http("GET", path).json();
    // The list route is the scope's path with an s added: /job becomes /jobs.
    const QString list = path + u's';
    const QJsonObject rowsBefore = world.remote.http("GET", list).json();
    QCOMPARE(rowsBefore.value("results").toArray().size(), 1);

    const HttpAnswer answer = world.remote.http("POST", path, body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json().value("error").toString(), error);
    QCOMPARE(answer.json().value("example").toObject(), obj(example));
    QCOMPARE(world.remote.http("GET", path).json(), before);
    // Without these two checks the comparison above would also pass if the first body had never
    // taken effect and both records were blank.
    QCOMPARE(before.value("name").toString(), QStringLiteral("kept"));
    QCOMPARE(before.value("qty").toInt(), 3);
    // The rows are compared whole, rowid included. Since each store replaces the row under a
    // higher rowid, equal lists show that the refused body stored nothing, not even the same
    // values again.
    QCOMPARE(world.remote.http("GET", list).json(), rowsBefore);
    QCOMPARE(world.remote.log.count("scope configuration refused: " + error, QtWarningMsg), 1);
}

void TstRecordsRoutes::completeBodyConfiguresTheScope_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("qty");
    QTest::addColumn<bool>("isTotal");
    QTest::newRow("job") << "/job" << QByteArray(R"({"name":"A","qty":5,"is_total":true})") << 5 << true;
    QTest::newRow("project") << "/project" << QByteArray(R"({"name":"P","qty":7,"is_total":false})") << 7
                             << false;
    QTest::newRow("session") << "/session" << QByteArray(R"({"name":"S","qty":9,"is_total":true})") << 9
                             << true;
    // The ends of the quantity's range.
    QTest::newRow("qty 0") << "/job" << QByteArray(R"({"name":"Z","qty":0,"is_total":false})") << 0 << false;
    QTest::newRow("qty at the int limit")
        << "/session" << QByteArray(R"({"name":"L","qty":2147483647,"is_total":true})") << 2147483647 << true;
}

void TstRecordsRoutes::completeBodyConfiguresTheScope()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, qty);
    QFETCH(bool, isTotal);
    RecordsWorld world;
    world.openDatabase();
    const HttpAnswer answer = world.remote.http("POST", path, body);
    QCOMPARE(answer.status, 200);
    const QJsonObject record = answer.json();
    // QJsonObject returns its keys sorted, so a field added to the record has to be entered here
    // at its alphabetical place.
    QCOMPARE(record.keys(), (QStringList{"conf", "counter", "fail", "info", "is_total", "last_updated_at",
                                         "name", "pass", "qty", "start_at", "stop_at", "used"}));
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    QCOMPARE(record.value("name"), sent.value("name"));
    QCOMPARE(record.value("qty").toInt(), qty);
    QCOMPARE(record.value("is_total").toBool(), isTotal);
    QCOMPARE(record.value("conf").toObject().value("name"), sent.value("name"));
    // The scope's record as it now stands.
    QCOMPARE(world.remote.http("GET", path).json(), record);
}

void TstRecordsRoutes::newJobIsPushed()
{
    RecordsWorld world;
    world.openDatabase();
    PushClient client(world.remote.wsPort);
    // A push sent before the client is connected would never reach it, so the first POST waits for
    // this count.
    QTRY_COMPARE_WITH_TIMEOUT(world.remote.ws->clientCount(), 1, 10000);
    QCOMPARE(world.remote.http("POST", "/job", R"({"name":"A","qty":5,"is_total":true})").status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(client.texts.size(), 1, 10000);
    QCOMPARE(QJsonDocument::fromJson(client.texts.first().toUtf8()).object(),
             obj(R"({"payload":{"type":"newConf"}})"));
    // A refused body announces nothing.
    QCOMPARE(world.remote.http("POST", "/job", R"({"name":"A"})").status, 400);
    // The accepted session brings the total to 2; an announcement for the refused job before it
    // would make it 3.
    QCOMPARE(world.remote.http("POST", "/session", R"({"name":"S","qty":1,"is_total":false})").status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(client.texts.size(), 2, 10000);
}

void TstRecordsRoutes::listsShowRowsOnceASessionEnded()
{
    RecordsWorld world;
    world.openDatabase();
    QCOMPARE(world.remote.http("POST", "/job", R"({"name":"A","qty":5,"is_total":true})").status, 200);
    // The job confirmed has its row at once; the other scopes have none until configured.
    const QJsonArray confirmed = world.remote.http("GET", "/jobs").json().value("results").toArray();
    QCOMPARE(confirmed.size(), 1);
    QCOMPARE(confirmed.first().toObject().value("name").toString(), QStringLiteral("A"));
    for (const char *path : {"/sessions", "/projects"}) {
        const HttpAnswer answer = world.remote.http("GET", path);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json(), obj(R"({"results":[]})"));
    }
    // These calls go straight to the object the routes serve. The pass count set between begin and
    // end must show up in the stored row.
    world.job.sessionBegin();
    world.job.setPass(3);
    world.job.sessionEnd();
    // The second round shows that reading the list changes no rows and that the list can be opened
    // again.
    for (int round = 0; round < 2; ++round) {
        const QJsonArray rows = world.remote.http("GET", "/jobs").json().value("results").toArray();
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first().toObject();
        // Each store replaces the row.
        QVERIFY(row.value("rowid").toInt() > confirmed.first().toObject().value("rowid").toInt());
        QCOMPARE(row.value("name").toString(), QStringLiteral("A"));
        QCOMPARE(row.value("pass").toInt(), 3);
        QCOMPARE(row.value("conf").toObject().value("qty").toInt(), 5);
        QCOMPARE(row.value("info").toObject(), QJsonObject());
        QVERIFY(row.contains("latest_updated_at"));
        QVERIFY(row.contains("ts"));
    }
    // Ending a session of the job stores a job row only; the list of the session scope stays
    // empty.
    QCOMPARE(world.remote.http("GET", "/sessions").json(), obj(R"({"results":[]})"));
    // The list's own connection is gone again; the program's stays open.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("sessions_in_daemon")));
    // The false argument matters: with the default, database() would open a closed connection
    // itself and hide the failure.
    QVERIFY(QSqlDatabase::database(Databases::sessions, false).isOpen());
}

void TstRecordsRoutes::jobNotStoredIsRefused()
{
    RecordsWorld world;
    world.openDatabase();
    QCOMPARE(world.remote.http("POST", "/job", R"({"name":"A","qty":5,"is_total":true})").status, 200);
    const QJsonObject before = world.remote.http("GET", "/job").json();
    {
        // Another program holds the database's write lock for the whole request.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(QDir(world.sys->pathLib()).filePath("sessions.db"));
        QVERIFY(locker.open());
        QVERIFY(QSqlQuery(locker).exec(QStringLiteral("begin exclusive")));
        const HttpAnswer answer =
            world.remote.http("POST", "/job", R"({"name":"B","qty":7,"is_total":false})");
        // The lock is released before the checks, because a failing QCOMPARE returns at once and
        // would skip the rollback.
        QSqlQuery(locker).exec(QStringLiteral("rollback"));
        locker.close();
        QCOMPARE(answer.status, 500);
        QVERIFY2(answer.body.contains("database is locked"), answer.body.constData());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // The machine shows the job that is stored.
    QCOMPARE(world.remote.http("GET", "/job").json(), before);
    // Asks the object itself as well, so the refused values B and 7 must not linger behind the
    // HTTP answer.
    QCOMPARE(world.job.name(), QStringLiteral("A"));
    QCOMPARE(world.job.qty(), 5);
}

void TstRecordsRoutes::listsWithoutDatabase()
{
    RecordsWorld world;
    // Without a database the list answers 404 in plain text, unlike an open database with no rows,
    // which gives 200 and an empty results array.
    const HttpAnswer answer = world.remote.http("GET", "/projects");
    QCOMPARE(answer.status, 404);
    QCOMPARE(answer.body, QByteArray("404"));
    QCOMPARE(world.remote.log.count("Database connection failed:", QtWarningMsg), 1);
    // No empty database is left behind in the library folder.
    QVERIFY(!QFile::exists(QDir(world.sys->pathLib()).filePath("sessions.db")));
}

void TstRecordsRoutes::conversionTarget_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("target") << QByteArray(R"({"qty":250})") << 200 << QByteArray(R"({"qty":250,"cnt":0})");
    // Unlike the scopes, the counter accepts a body without qty and takes it as 0. A text also
    // counts as 0, and a fraction is cut, so 12.7 becomes 12.
    QTest::newRow("empty") << QByteArray("{}") << 200 << QByteArray(R"({"qty":0,"cnt":0})");
    QTest::newRow("text") << QByteArray(R"({"qty":"250"})") << 200 << QByteArray(R"({"qty":0,"cnt":0})");
    QTest::newRow("fraction") << QByteArray(R"({"qty":12.7})") << 200 << QByteArray(R"({"qty":12,"cnt":0})");
    QTest::newRow("not json") << QByteArray("x") << 400 << QByteArray(R"({"qty":10000})");
    QTest::newRow("negative") << QByteArray(R"({"qty":-5})") << 400
                              << QByteArray(R"({"error":"bad qty","example":{"qty":10000}})");
    // 1e12 is a whole number but does not fit an int, so it is refused like a negative one.
    QTest::newRow("too large") << QByteArray(R"({"qty":1e12})") << 400
                               << QByteArray(R"({"error":"bad qty","example":{"qty":10000}})");
}

void TstRecordsRoutes::conversionTarget()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, json);
    RecordsWorld world;
    // Values other than zero make both outcomes visible: an accepted {"qty":250} must leave 250
    // and a count reset to 0, while a refused -5 must leave 40 and 17.
    world.conv.setQuantity(40);
    world.conv.setCount(17);
    const HttpAnswer answer = world.remote.http("POST", "/conv", body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json(), obj(json));
    const QJsonObject state = world.remote.http("GET", "/conv").json();
    if (status == 200)
        QCOMPARE(state, obj(json));
    else
        QCOMPARE(state, obj(R"({"qty":40,"cnt":17})"));
}

// Supplies main() with an application object, whose event loop the sockets need. The moc file is
// included afterwards because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TstRecordsRoutes)
#include "tst_records_routes.moc"
