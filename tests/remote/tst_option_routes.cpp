/*
 * Sends GET and POST requests to a remote interface run within the test and checks the answers
 * together with the options and media behind them. Each test builds its own OptionWorld, reaches
 * it through the routes, and then reads the Option object or the media directly, so an answer that
 * merely claims a change is caught. Refusals are checked from both ends: what the client is told,
 * and state left as it was. startMutex and objectRegistry lie outside the worlds, so what a test
 * does to them can reach the next one.
 */
#include "MediaWorld.h"
#include "RemoteWorld.h"
#include "media/MediaRoles.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Text that does not parse gives an empty object without an error, so a slip in an expected
// literal shows up as a failed comparison with {}. Comparing parsed objects ignores blanks and the
// order of keys.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonArray arr(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

// The options and the eight media of a machine, behind the remote interface.
struct OptionWorld {
    // token: the one the server asks of its clients, and every request carries.
    explicit OptionWorld(const QByteArray &token = {})
        : remote(token.isEmpty() ? QByteArray() : "remote_token=" + token + "\n", RemoteWorld::WithDaemon)
    {
        remote.bearer = token;
    }
    // The order of the members matters: media is built first and destroyed last, so the options
    // outlive the remote interface, and the reference option is bound to a media that already
    // exists.
    MediaWorld media;
    RemoteWorld remote;
    Option &option = media.option;
};

} // namespace

class TstOptionRoutes : public QObject {
    Q_OBJECT

private slots:
    void readOneOption_data();
    void readOneOption();
    void setOneOption_data();
    void setOneOption();
    void setAllOptions();
    void timesHeldToTheirRange();
    void peerChangesAreLoggedWithTheClient();
    void readIoConfiguration();
    void setIoConfiguration();
    void rolesReachTheMediaWhoeverSetsThem();
    void roleChangesMeetStartClicks();
    void setIoRefusesBadBodies_data();
    void setIoRefusesBadBodies();
    void valuesOutsideTheirRangeAreRefused_data();
    void valuesOutsideTheirRangeAreRefused();
    void releaseOfAHeldPocket_data();
    void releaseOfAHeldPocket();
};

// An empty json marks the answers that are not compared as a whole: the 404s, where
// readOneOption() looks for the list of options instead, except after the bare slash, where it
// checks the status alone.
void TstOptionRoutes::readOneOption_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("by path") << "/option/speed" << 200 << QByteArray(R"({"speed":0})");
    QTest::newRow("by query") << "/option?name=maxFailInRow" << 200 << QByteArray(R"({"maxFailInRow":4})");
    QTest::newRow("text option") << "/option/progHost" << 200 << QByteArray(R"({"progHost":"localhost"})");
    QTest::newRow("no name") << "/option?value=1" << 400 << QByteArray(R"({"error":"no name"})");
    QTest::newRow("unknown by path") << "/option/nope" << 404 << QByteArray();
    QTest::newRow("unknown by query") << "/option?name=nope" << 404 << QByteArray();
    QTest::newRow("empty placeholder") << "/option/" << 404 << QByteArray();
}

void TstOptionRoutes::readOneOption()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, json);
    OptionWorld world;
    const HttpAnswer answer = world.remote.http("GET", path);
    QCOMPARE(answer.status, status);
    if (!json.isEmpty()) {
        QCOMPARE(answer.json(), obj(json));
    } else if (path != QLatin1String("/option/")) {
        // An unknown key shows the client every valid one.
        QCOMPARE(answer.json().value("version").toInt(), 9);
        // Comparing with QJsonValue(false) also fails when the key is absent, which toBool() would
        // hide by returning false.
        QCOMPARE(answer.json().value("dryRun"), QJsonValue(false));
        // Counts the options shown to a client, so adding or removing one of them means changing
        // this number.
        QCOMPARE(answer.json().size(), 60);
    }
}

void TstOptionRoutes::setOneOption_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("bool 1") << "name=dryRun&value=1" << 200 << QByteArray(R"({"dryRun":true})");
    QTest::newRow("bool true") << "name=dryRun&value=true" << 200 << QByteArray(R"({"dryRun":true})");
    // True with a capital is not read as true. setOneOption() starts alarmBuzz at true, so the
    // answer false shows that the value was converted and stored, not passed over.
    QTest::newRow("bool True") << "name=alarmBuzz&value=True" << 200 << QByteArray(R"({"alarmBuzz":false})");
    QTest::newRow("int") << "name=speed&value=3" << 200 << QByteArray(R"({"speed":3})");
    QTest::newRow("int abc")
        << "name=speed&value=abc" << 400
        << QByteArray(R"({"error":"bad speed (\"abc\"): a whole number from 0 to 3, not a text"})");
    QTest::newRow("double") << "name=cvThreshold&value=0.25" << 200 << QByteArray(R"({"cvThreshold":0.25})");
    QTest::newRow("double nan")
        << "name=cvThreshold&value=nan" << 400
        << QByteArray(R"({"error":"bad cvThreshold (\"nan\"): a number from 0 to 1, not a text"})");
    QTest::newRow("double inf")
        << "name=slotPickGap&value=inf" << 400
        << QByteArray(R"({"error":"bad slotPickGap (\"inf\"): a number from -10 to 10, not a text"})");
    QTest::newRow("text") << "name=pin3dHost&value=pin.local" << 200
                          << QByteArray(R"({"pin3dHost":"pin.local"})");
    // A name that is known but cannot be set this way gets 200 with the value in force, 9, and not
    // the 3 that was sent.
    QTest::newRow("not persisted") << "name=version&value=3" << 200 << QByteArray(R"({"version":9})");
    QTest::newRow("no name") << "value=1" << 400 << QByteArray(R"({"error":"no name"})");
    QTest::newRow("no value") << "name=dryRun" << 400 << QByteArray(R"({"error":"no value"})");
}

void TstOptionRoutes::setOneOption()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QByteArray, json);
    OptionWorld world;
    // Both are set away from what the rows write, and before the spy is made, so their own updated
    // signals are not counted.
    world.option.setSpeed(2);
    world.option.setAlarmBuzz(true);
    QSignalSpy updated(&world.option, &Option::updated);
    const HttpAnswer answer = world.remote.http("POST", "/option?" + query, "");
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json(), obj(json));
    // The answer is read back from the options themselves.
    QJsonObject all;
    world.option.prop(all);
    const QJsonObject read = answer.json();
    for (auto it = read.begin(); status == 200 && it != read.end(); ++it)
        QCOMPARE(all.value(it.key()), it.value());
    // One signal for each accepted request, also for the version row, where no value changes; none
    // for a refused one.
    QCOMPARE(updated.count(), status == 200 ? 1 : 0);
}

void TstOptionRoutes::setAllOptions()
{
    OptionWorld world;
    QSignalSpy updated(&world.option, &Option::updated);
    HttpAnswer answer = world.remote.http("POST", "/options", "hello");
    QCOMPARE(answer.status, 400);
    QCOMPARE(updated.count(), 0);

    // A text is no number: nothing of the body is applied.
    answer =
        world.remote.http("POST", "/options", R"({"speed":3,"dryRun":true,"nope":1,"maxFailInRow":"7"})");
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json(), obj(R"({"error":"bad maxFailInRow (\"7\"): a whole number from 0 to 99, not a text"})"));
    // QJsonObject keeps its keys sorted, so dryRun comes before the bad maxFailInRow and speed
    // after it. Both being unchanged shows that the body is checked before the first value is set.
    QCOMPARE(world.option.speed(), 0);
    QVERIFY(!world.option.dryRun());

    answer = world.remote.http("POST", "/options", R"({"speed":3,"dryRun":true,"nope":1})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(world.option.speed(), 3);
    QVERIFY(world.option.dryRun());
    QCOMPARE(answer.json().value("speed").toInt(), 3);
    QVERIFY(!answer.json().contains("nope"));
    QCOMPARE(updated.count(), 1);

    // The snapshot's option query reads the same object.
    QCOMPARE(world.remote.http("GET", "/query/property/option").json(), answer.json());
}

// The range is kept in two ways: a client's value outside it is refused, while the setters cut a
// value to the nearest end. 2000000000 ms at 86400000 ms a day is the 23 days meant below.
void TstOptionRoutes::timesHeldToTheirRange()
{
    OptionWorld world;
    // A settle time of 23 days would hold the clamp lock, the unit's job and the run: a
    // client is refused, and nothing of its body is applied.
    HttpAnswer answer = world.remote.http(
        "POST", "/options",
        R"({"clampOnWaitTime":2000000000,"tubeInInterval":-5,"socketPlacePuffTime":2001,"reelinWaitTime":500})");
    QCOMPARE(answer.status, 400);
    QCOMPARE(world.option.clampOnWaitTime() <= 10000, true);
    QVERIFY(world.option.reelinWaitTime() != 500);
    answer = world.remote.http("POST", "/option?name=tubeOutInterval&value=-1", "");
    QCOMPARE(answer.status, 400);
    QVERIFY(world.option.tubeOutInterval() >= 0);

    // Whatever else writes an option (a snapshot, a label file) is held to the range.
    world.option.setClampOnWaitTime(2000000000);
    world.option.setTubeInInterval(-5);
    world.option.setSocketPlacePuffTime(2001);
    QCOMPARE(world.option.clampOnWaitTime(), 10000);
    QCOMPARE(world.option.tubeInInterval(), 0);
    QCOMPARE(world.option.socketPlacePuffTime(), 2000);
    answer = world.remote.http("GET", "/option/clampOnWaitTime");
    QCOMPARE(answer.json(), obj(R"({"clampOnWaitTime":10000})"));
}

// Counts messages of level info that contain the text, so each change has to be logged once, with
// the old value, the new one and the client's address. The old values, 8080 and localhost, are the
// defaults of a new world.
void TstOptionRoutes::peerChangesAreLoggedWithTheClient()
{
    OptionWorld world;
    QCOMPARE(world.remote.http("POST", "/option?name=progPort&value=9090", "").status, 200);
    QCOMPARE(world.remote.http("POST", "/options", R"({"pin3dHost":"pin.local","speed":1})").status, 200);
    QCOMPARE(world.remote.log.count("progPort changed from 8080 to 9090 by 127.0.0.1", QtInfoMsg), 1);
    QCOMPARE(world.remote.log.count("pin3dHost changed from localhost to pin.local by 127.0.0.1", QtInfoMsg),
             1);
    // Nothing else is a peer's address.
    QCOMPARE(world.remote.log.count("progHost changed", QtInfoMsg), 0);
    QCOMPARE(world.remote.log.count("speed changed", QtInfoMsg), 0);
}

// A type is its position in io_type: the default input_type 2 is IOTRAYM, aux_type 1 is IOTRAYA
// and ng_type 7 is IOTRAYNG. There are eight media but seven types besides IONONE, since IOREELIN
// covers both input reels.
void TstOptionRoutes::readIoConfiguration()
{
    OptionWorld world;
    const QJsonObject io = world.remote.http("GET", "/io").json();
    QCOMPARE(io.value("io_type").toArray(), arr(R"(["IONONE","IOTRAYA","IOTRAYM","IOTUBEIN","IOTUBEOUT",
                                                    "IOREELIN","IOREELOUT","IOTRAYNG"])"));
    QCOMPARE(io.value("io_id").toArray(), arr(R"(["IOIDTRAYA","IOIDTRAYM","IOIDTUBEIN","IOIDTUBEOUT",
                                                  "IOIDREELIN1","IOIDREELIN2","IOIDREELOUT","IOIDTRAYNG"])"));
    QCOMPARE(io.value("ids").toObject(), obj(R"({"aux_type":1,"input_type":2,"output_type":2,"ng_type":7})"));
    QCOMPARE(io.value("ios").toObject(),
             obj(R"({"inputs":["TrayM"],"outputs":["TrayM"],"aux":["TrayA"],"ng":["TrayNG"]})"));
    QVERIFY(!io.contains("types"));
}

void TstOptionRoutes::setIoConfiguration()
{
    OptionWorld world;
    // Has to leave TrayM as an input, as the check after the loop makes sure; otherwise its loss
    // of that role further down would show nothing.
    for (Io *medium : ioList())
        medium->newIo();
    QVERIFY(world.media.trayM.isInput());

    // A role left out of the body counts as 0, no medium, so an empty object clears all four. POST
    // /options differs: there a role left out keeps its value, as the random test below relies on.
    HttpAnswer answer = world.remote.http("POST", "/io", "{}");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value("types").toObject(),
             obj(R"({"aux_type":0,"input_type":0,"output_type":0,"ng_type":0})"));
    QCOMPARE(answer.json().value("ios").toObject(), obj(R"({"inputs":[],"outputs":[],"aux":[],"ng":[]})"));
    QVERIFY(!answer.json().contains("ids"));
    // The media took their roles from the new options before the answer.
    QVERIFY(!world.media.trayM.isInput());

    // 5 is IOREELIN and gives both reels to aux at once; 8.5 lies past the last type, 7, and
    // leaves ng without a medium.
    answer =
        world.remote.http("POST", "/io", R"({"aux_type":5,"input_type":3,"output_type":6,"ng_type":8.5})");
    QCOMPARE(answer.json().value("ios").toObject(),
             obj(R"({"inputs":["TubeIn"],"outputs":["ReelOut"],"aux":["ReelIn1","ReelIn2"],"ng":[]})"));
    QVERIFY(world.media.reelIn2.isAux());
    QVERIFY(world.media.tubeIn.isInput());
    // Each role's own route agrees with the configuration.
    QCOMPARE(world.remote.http("GET", "/io/inputs").json(), obj(R"({"inputs":["TubeIn"]})"));
    QCOMPARE(world.remote.http("GET", "/io/outputs").json(), obj(R"({"outputs":["ReelOut"]})"));
    QCOMPARE(world.remote.http("GET", "/io/aux").json(), obj(R"({"aux":["ReelIn1","ReelIn2"]})"));
    QCOMPARE(world.remote.http("GET", "/io/ng").json(), obj(R"({"ng":[]})"));
}

// Whoever sets a role, POST /io, /options or /option, the media take it before the answer:
// a tray's reset and a run's session read what they took. Random roles by random routes,
// the media checked against the options after each answer.
void TstOptionRoutes::rolesReachTheMediaWhoeverSetsThem()
{
    OptionWorld world;
    ioTakeRoles();
    // A set TOVRA_ROLES_SEED replays a failed run, whose message gives the seed. Text that is no
    // number gives 0 from toUInt(), still a valid seed.
    const QByteArray replay = qgetenv("TOVRA_ROLES_SEED");
    const quint32 seed = replay.isEmpty() ? QRandomGenerator::global()->generate() : replay.toUInt();
    // One generator makes all the choices in a fixed order, so a draw added or moved changes the
    // later steps, and older seeds no longer replay the same run.
    QRandomGenerator random(seed);
    // Returns one entry for each role that a medium holds without the options giving it, or the
    // reverse: its tag, the role's place (0 input, 1 output, 2 aux, 3 ng) and whether it holds the
    // role now. A TrayA still aux after losing that role would give its tag followed by 2 1. An
    // empty text means agreement.
    const auto disagreement = [&world] {
        const Option &option = world.option;
        QStringList wrong;
        for (Io *io : ioList()) {
            const auto holds = [io](int type) { return ioListOf(type).contains(io); };
            const bool roles[] = {io->isInput(), io->isOutput(), io->isAux(), io->isNg()};
            const bool wanted[] = {holds(option.ioInput()), holds(option.ioOutput()), holds(option.ioAux()),
                                   holds(option.ioNg())};
            for (int i = 0; i < 4; ++i)
                if (roles[i] != wanted[i])
                    wrong << QStringLiteral("%1 %2 %3").arg(io->ioTag()).arg(i).arg(roles[i]);
        }
        return wrong.join(QStringLiteral(", "));
    };
    // The line controller's case: TrayM in, TrayA out, no aux. TrayA, the aux tray until
    // then, would be refilled as one at its exchange.
    HttpAnswer answer = world.remote.http("POST", "/options", R"({"ioInput":2,"ioOutput":1,"ioAux":0})");
    QCOMPARE(answer.status, 200);
    QVERIFY(world.media.trayA.isOutput() && !world.media.trayA.isAux() && !world.media.trayA.isInput());
    QVERIFY(world.media.trayM.isInput() && !world.media.trayM.isOutput());
    const QStringList keys{"ioInput", "ioOutput", "ioAux", "ioNg"};
    for (int step = 0; step < 60; ++step) {
        const int way = int(random.bounded(3));
        QString said;
        // The roles as the post would leave them: refused (400, nothing changed) when no run
        // can work them, by the one rule of every place roles are set.
        QMap<QString, int> intended{{"ioInput", world.option.ioInput()},
                                    {"ioOutput", world.option.ioOutput()},
                                    {"ioAux", world.option.ioAux()},
                                    {"ioNg", world.option.ioNg()}};
        // Copied before the branches below change intended; it is what a refused post has to leave
        // behind.
        const QMap<QString, int> before = intended;
        if (way == 0) {
            // All four keys are written, since POST /io takes a missing one as 0. bounded(9) gives
            // 0 to 8, one past the last type, 7.
            const QJsonObject body{{"aux_type", int(random.bounded(9))},
                                   {"input_type", int(random.bounded(9))},
                                   {"output_type", int(random.bounded(9))},
                                   {"ng_type", int(random.bounded(9))}};
            said = QStringLiteral("POST /io ") +
                   QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
            intended = {{"ioInput", body.value("input_type").toInt()},
                        {"ioOutput", body.value("output_type").toInt()},
                        {"ioAux", body.value("aux_type").toInt()},
                        {"ioNg", body.value("ng_type").toInt()}};
            answer = world.remote.http("POST", "/io", QJsonDocument(body).toJson());
        } else if (way == 1) {
            // Each key goes in with an even chance, so on average one body in 16 is empty. It then
            // asks for no change and is expected to be accepted.
            QJsonObject body;
            for (const QString &key : keys)
                if (random.bounded(2) == 0)
                    body.insert(key, int(random.bounded(9)));
            said = QStringLiteral("POST /options ") +
                   QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
            for (auto it = body.begin(); it != body.end(); ++it)
                intended[it.key()] = it.value().toInt();
            answer = world.remote.http("POST", "/options", QJsonDocument(body).toJson());
        } else {
            const QString key = keys.at(int(random.bounded(4)));
            const int value = int(random.bounded(9));
            const QString query = QStringLiteral("name=%1&value=%2").arg(key).arg(value);
            said = QStringLiteral("POST /option?") + query;
            intended[key] = value;
            answer = world.remote.http("POST", QStringLiteral("/option?") + query, "");
        }
        // The rule counts only for a post that changes something: repeating the roles in force is
        // accepted whatever they are. The wording chosen is the client's, but here it matters only
        // whether the refusal is empty.
        const bool refused =
            intended != before && !MediaRoles::refusal({intended.value("ioInput"), intended.value("ioOutput"),
                                                        intended.value("ioAux"), intended.value("ioNg")},
                                                       MediaRoles::Words::Client)
                                       .isEmpty();
        const QMap<QString, int> now{{"ioInput", world.option.ioInput()},
                                     {"ioOutput", world.option.ioOutput()},
                                     {"ioAux", world.option.ioAux()},
                                     {"ioNg", world.option.ioNg()}};
        QString wrong = disagreement();
        // The options are checked against the post, as the media were checked against the options:
        // media and options that agree on the wrong roles would otherwise pass.
        if (now != (refused ? before : intended))
            wrong += QStringLiteral(" roles not as posted or kept");
        QVERIFY2(answer.status == (refused ? 400 : 200) && wrong.trimmed().isEmpty(),
                 qPrintable(QStringLiteral("seed %1 (replay with TOVRA_ROLES_SEED=%1), step %2, %3: %4 %5")
                                .arg(seed)
                                .arg(step)
                                .arg(said)
                                .arg(answer.status)
                                .arg(wrong)));
    }
}

// A Start click takes startMutex on the user-interface thread, and a role change waits for
// that thread to apply and store it: clicks all the while, role changes by every route,
// each answered and none left waiting behind the other.
void TstOptionRoutes::roleChangesMeetStartClicks()
{
    OptionWorld world;
    ioTakeRoles();
    QTimer clicks;
    // A click every millisecond that keeps the mutex for at least 300 microseconds makes it likely
    // that a role change meets a held lock. The timer fires from the event loop of the test's own
    // thread, so clicks need that loop to run while a post is waiting; the count at the end makes
    // sure that it did.
    clicks.setInterval(1);
    int clicked = 0;
    QObject::connect(&clicks, &QTimer::timeout, [&clicked] {
        QMutexLocker start(&startMutex);
        QThread::usleep(300);
        ++clicked;
    });
    clicks.start();
    // Each of the six has to be answered with 200, so all must be roles a run can work; a path
    // with a query goes with an empty body. The order counts for the last entry, whose input_type
    // 3 is what the end of the test looks for.
    const QList<QPair<QByteArray, QString>> posts{
        {"/options", R"({"ioInput":2,"ioOutput":1,"ioAux":0})"},
        {"/option?name=ioOutput&value=6", {}},
        {"/io", R"({"aux_type":0,"input_type":2,"output_type":4,"ng_type":7})"},
        {"/options", R"({"ioInput":3,"ioOutput":2})"},
        {"/option?name=ioInput&value=1", {}},
        {"/io", R"({"aux_type":5,"input_type":3,"output_type":6,"ng_type":7})"},
    };
    for (int round = 0; round < 5; ++round)
        for (const auto &post : posts) {
            const HttpAnswer answer =
                world.remote.http("POST", QString::fromUtf8(post.first), post.second.toUtf8());
            QVERIFY2(answer.status == 200, qPrintable(QStringLiteral("round %1, POST %2: %3")
                                                          .arg(round)
                                                          .arg(QString::fromUtf8(post.first))
                                                          .arg(answer.status)));
        }
    QVERIFY(clicked > 0);
    QCOMPARE(world.option.ioInput(), 3);
    QVERIFY(world.media.tubeIn.isInput());
}

void TstOptionRoutes::setIoRefusesBadBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("json");
    // Sent back with a refusal as a pattern for the client: alone when the body is no JSON, else
    // beside the error. The rows below need the delimiter j, since their text holds a closing
    // bracket followed by a quote, which would end a plain raw string.
    const QByteArray example = R"({"aux_type":2,"input_type":1,"output_type":1,"ng_type":7})";
    QTest::newRow("not json") << QByteArray("x") << example;
    QTest::newRow("no type") << QByteArray(R"({"input_type":99})")
                             << QByteArray(R"j({"error":"bad input_type (99)","example":)j" + example + "}");
    QTest::newRow("negative") << QByteArray(R"({"aux_type":1,"ng_type":-1})")
                              << QByteArray(R"j({"error":"bad ng_type (-1)","example":)j" + example + "}");
}

void TstOptionRoutes::setIoRefusesBadBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, json);
    OptionWorld world;
    const HttpAnswer answer = world.remote.http("POST", "/io", body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json(), obj(json));
    // These are the defaults. Had the negative row been applied, the missing input_type would have
    // made ioInput 0.
    QCOMPARE(world.option.ioInput(), 2);
    QCOMPARE(world.option.ioAux(), 1);
    QCOMPARE(world.option.ioNg(), 7);
}

// An error text marks a row that has to be refused with just that text; an empty one, as in the
// last rows, a value that has to be accepted. Several bodies carry a good speed of 1 beside the
// bad value: it must not be set either.
void TstOptionRoutes::valuesOutsideTheirRangeAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("port above") << "/option?name=progPort&value=70000" << QByteArray()
                                << "bad progPort (70000): 1 to 65535";
    QTest::newRow("port negative") << "/option?name=pin3dPort&value=-1" << QByteArray()
                                   << "bad pin3dPort (-1): 1 to 65535";
    QTest::newRow("timeout -2^31") << "/options" << QByteArray(R"({"speed":1,"icOpTimeout":-2147483648})")
                                   << "bad icOpTimeout (-2147483648): 0 to 3600";
    QTest::newRow("threshold -1e308") << "/options" << QByteArray(R"({"speed":1,"cvThreshold":-1e308})")
                                      << "bad cvThreshold (-1e+308): 0 to 1";
    QTest::newRow("gap past the window's")
        << "/options" << QByteArray(R"({"slotPlaceGap":10.5})") << "bad slotPlaceGap (10.5): -10 to 10";
    QTest::newRow("multi-pick 0") << "/options" << QByteArray(R"({"autoMultiPick":0})")
                                  << "bad autoMultiPick (0): 1 to 2";
    QTest::newRow("speed 4") << "/option?name=speed&value=4" << QByteArray() << "bad speed (4): 0 to 3";
    // A value of another type is named as such, not taken for a number out of range.
    QTest::newRow("speed as a text") << "/options" << QByteArray(R"({"speed":"1"})")
                                     << R"(bad speed ("1"): a whole number from 0 to 3, not a text)";
    QTest::newRow("gap as true") << "/options" << QByteArray(R"({"slotPlaceGap":true})")
                                 << "bad slotPlaceGap (true): a number from -10 to 10, not true or false";
    QTest::newRow("threshold as a list") << "/property" << QByteArray(R"({"option":{"cvThreshold":[1]}})")
                                         << "bad cvThreshold ([1]): a number from 0 to 1, not a list";
    QTest::newRow("stable time") << "/options" << QByteArray(R"({"socketPickStableTime":2001})")
                                 << "bad socketPickStableTime (2001): 0 to 2000";
    QTest::newRow("snapshot option") << "/property"
                                     << QByteArray(R"({"option":{"speed":1,"progPort":70000}})")
                                     << "bad progPort (70000): 1 to 65535";
    // The options are good and the offset of the head is not: the snapshot is refused as a whole,
    // and speed stays as it was.
    QTest::newRow("nozzle offset") << "/property"
                                   << QByteArray(R"({"option":{"speed":1},"head":{"Nozzle0Off":[1e9,-1e9]}})")
                                   << "bad position (head.Nozzle0Off)";
    // The units' requests are built from the host: a header smuggled into it, or a text
    // that names no host, leaves them unreachable.
    QTest::newRow("host with a header") << "/options" << QByteArray(R"({"progHost":"127.0.0.1\nX-Evil: 1"})")
                                        << R"(bad progHost (127.0.0.1\nX-Evil: 1): a host name or address)";
    // The expected text is put together around QChar(0), because a C string would end at the NUL.
    QTest::newRow("host with a NUL") << "/options"
                                     << QByteArray(R"({"speed":1,"pin3dHost":"pin\u0000.local"})")
                                     << QString::fromUtf8("bad pin3dHost (pin") + QChar(0) +
                                            ".local): a host name or address";
    QTest::newRow("host with a blank") << "/option?name=pin3dHost&value=pin%20local" << QByteArray()
                                       << "bad pin3dHost (pin local): a host name or address";
    // %09 is decoded to a tab, which the error gives back as it is, whereas a line feed or
    // carriage return in a host comes back as a backslash and a letter.
    QTest::newRow("host with a tab") << "/option?name=progHost&value=prog%09local" << QByteArray()
                                     << "bad progHost (prog\tlocal): a host name or address";
    QTest::newRow("host empty") << "/options" << QByteArray(R"({"progHost":""})")
                                << "bad progHost (): a host name or address";
    QTest::newRow("host label with a hyphen first")
        << "/options" << QByteArray(R"({"progHost":"-prog.local"})")
        << "bad progHost (-prog.local): a host name or address";
    QTest::newRow("host with a path") << "/options" << QByteArray(R"({"progHost":"prog/x"})")
                                      << "bad progHost (prog/x): a host name or address";
    QTest::newRow("snapshot host") << "/property" << QByteArray(R"({"option":{"speed":1,"progHost":"a\rb"}})")
                                   << R"(bad progHost (a\rb): a host name or address)";
    QTest::newRow("host name") << "/options" << QByteArray(R"({"progHost":"prog-1.lab_2.local."})")
                               << QString();
    QTest::newRow("host IPv4") << "/option?name=pin3dHost&value=192.168.0.7" << QByteArray() << QString();
    QTest::newRow("host IPv6") << "/options" << QByteArray(R"({"progHost":"::1"})") << QString();
    QTest::newRow("port at the top") << "/options" << QByteArray(R"({"speed":1,"progPort":65535})")
                                     << QString();
    // The accepted values have to differ from the defaults, since the test asks for a change.
    QTest::newRow("threshold 0.5") << "/option?name=cvThreshold&value=0.5" << QByteArray() << QString();
}

void TstOptionRoutes::valuesOutsideTheirRangeAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    OptionWorld world("s3cret");
    QJsonObject before;
    world.option.prop(before);
    // A null body marks a row that sends its value in the query; it goes out as an empty body,
    // like the other query posts in these tests.
    const HttpAnswer answer = world.remote.http("POST", path, body.isNull() ? QByteArray("") : body);
    QJsonObject after;
    world.option.prop(after);
    if (error.isEmpty()) {
        QCOMPARE(answer.status, 200);
        QVERIFY(after != before);
        return;
    }
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json().value("error").toString(), error);
    // Compares everything prop() gives, so another option changed along with the refused one is
    // found too.
    QCOMPARE(after, before);
}

// For status 200 answer is the whole JSON, otherwise a part of the body's text. activeId 4 lets
// the release through, and 900 counts as busy.
void TstOptionRoutes::releaseOfAHeldPocket_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("activeId");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");
    const QByteArray held = R"({"pocket":"TrayM::Cell1"})";
    // The answers keep the tag; the refusal is the operator's text, with the screen's name.
    QTest::newRow("held pocket")
        << held << 4 << 200
        << R"({"heldPockets":[],"name":"TrayM name::Pocket 1","released":"TrayM::Cell1"})";
    // Cell0 holds a part and is not on the list of held pockets. It gets 409 like the busy
    // machine, not 400: the request is well formed, but the state forbids it.
    QTest::newRow("pocket not held") << QByteArray(R"({"pocket":"TrayM::Cell0"})") << 4 << 409
                                     << "TrayM name::Pocket 0 is not a pocket held by a move";
    QTest::newRow("machine busy") << held << 900 << 409
                                  << "TrayM name::Pocket 1 is not released while the machine is busy.";
    QTest::newRow("not json") << QByteArray("x") << 4 << 400 << "TrayM::0:0";
    QTest::newRow("pocket not a text") << QByteArray(R"({"pocket":3})") << 4 << 400 << "TrayM::0:0";
    // The doubled backslash leaves an escape for the JSON parser, so the tag that arrives ends in
    // a real line feed.
    QTest::newRow("control character")
        << QByteArray("{\"pocket\":\"TrayM::Cell1\\n\"}") << 4 << 400 << "bad pocket";
}

// The operator has checked the pocket a cut-short move may have reached: that pocket
// alone is free again, the tray's part beside it stays.
void TstOptionRoutes::releaseOfAHeldPocket()
{
    QFETCH(QByteArray, body);
    QFETCH(int, activeId);
    QFETCH(int, status);
    QFETCH(QString, answer);
    OptionWorld world;
    world.media.openSessions();
    Cell *part = world.media.trayM.cell(0);
    Cell *held = world.media.trayM.cell(1);
    part->setPayload(7);
    // A held pocket is noted in two places, the cell's payload id and the list of held pockets by
    // tag. The test sets both and later checks that a release clears both and a refusal neither.
    held->setPayloadId(Holder::Unavailable);
    world.media.parcels.setHeldPockets({held->cellLongTag()});
    objectRegistry.activeObject->setActiveId(activeId);
    const HttpAnswer reply = world.remote.http("POST", "/io/release", body);
    // Set before the first check, because a failing QCOMPARE leaves the function at once, and the
    // shared activeObject would keep the busy id for the next rows.
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_ERROR);
    QCOMPARE(reply.status, status);
    if (status == 200)
        QCOMPARE(reply.json(), obj(answer.toUtf8()));
    else
        QVERIFY2(QString::fromUtf8(reply.body).contains(answer), reply.body.constData());
    // A 409 names the pocket by the tag the client sent, so the client can match it to its request
    // while the text uses the screen's name.
    if (status == 409)
        QCOMPARE(reply.json().value("pocket").toString(),
                 QJsonDocument::fromJson(body).object().value("pocket").toString());
    QCOMPARE(held->payloadId(), status == 200 ? int(Holder::Free) : int(Holder::Unavailable));
    QCOMPARE(world.media.parcels.heldPockets().isEmpty(), status == 200);
    QCOMPARE(part->payloadId(), 7);
}

QTEST_MAIN(TstOptionRoutes)
#include "tst_option_routes.moc"
