/*
 * Runs the remote interface inside the test process and checks what its property routes answer and
 * change against the C++ objects behind them. A test builds a world of media, options and an
 * Initializer wired into global registries, sends a request, then compares the status, the JSON
 * and the objects. PropertyWorld serves plain reading and writing; PocketWorld adds recorded
 * parts, held pockets and counted outputs for posts that move parts or reshape a medium. Some
 * tests leave the server out and call SnapshotRanges, SnapshotParts and MediaCopy directly on JSON
 * text. The registries are process-wide, so a world installs its objects before the first request
 * is sent.
 */
#include "MediaWorld.h"
#include "RemoteWorld.h"
#include "TrayWorld.h"

#include "app/Initializer.h"
#include "core/About.h"
#include "core/LifeCycle.h"
#include "core/Sys.h"
#include "media/PocketWatch.h"
#include "media/Reel.h"
#include "media/ReelOut.h"
#include "media/Tube.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/SnapshotService.h"
#include "remote/DaemonRoutesProperty.h"
#include "media/MediaCopy.h"
#include "remote/SnapshotParts.h"
#include "remote/SnapshotRanges.h"
#include "vision/Snr.h"
#include "vision/XImage.h"

#include "SyntheticImages.h"

#include <QBuffer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

namespace {

// Text that does not parse, or whose top level is an array, comes back as an empty object, so a
// typo in an expected literal compares equal to an answer without members.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The options and the eight media of a machine with its build and system information,
// behind the remote interface.
struct PropertyWorld {
    // NotLoaded leaves openUi() to the test, so that the routes can be asked before the machine is
    // loaded.
    enum Start { Loaded, NotLoaded };
    // The body runs once all members are constructed, so the addresses handed to the registries
    // point at finished objects.
    explicit PropertyWorld(Start start = Loaded)
    {
        objectRegistry.about = &about;
        objectRegistry.sys = &sys;
        machineLifeCycle = &initializer;
        SnapshotService::install();
        // The routes answer the machine's state once the start-up has loaded it.
        media.openSessions();
        if (start == Loaded)
            initializer.openUi();
    }
    // The destructor body runs before the members go, so the global pointer is cleared while the
    // initializer it points at still exists.
    ~PropertyWorld() { machineLifeCycle = nullptr; }
    MediaWorld media;
    // Has to stay above initializer, which is constructed with the path of this object's
    // directory; members are built in declaration order and destroyed in reverse.
    RemoteWorld remote{{}, RemoteWorld::WithDaemon};
    About about;
    Sys sys;
    // A reference into media, so media has to be declared above it.
    Option &option = media.option;
    // A snapshot is written through the life-cycle object.
    Initializer initializer{remote.dir.path()};
};

// The same with the real trays, a reel output of four pockets and a tube output of four
// mouths, over records of parts 1-4: TrayM (2 by 2) holds 1 and 2, ReelOut's Cell0 3 and
// TubeOut's Cell1 4. The outputs count what was put into them: the reel 1 of 5; the tubes,
// 3 each, hold 3 (full), 1, 2 and 1. TubeOut's Cell2 and ReelOut's Cell2 are held.
struct PocketWorld {
    // The order is registries, outputs and their capacities, tray size, records, openUi(), and
    // only then the contents, counts and held marks by hand. The part ids come from addParcel(),
    // so the records have to exist before a pocket can name one.
    PocketWorld()
    {
        objectRegistry.about = &about;
        objectRegistry.sys = &sys;
        machineLifeCycle = &initializer;
        SnapshotService::install();
        objectRegistry.reelOut = &reelOut;
        objectRegistry.tubeOut = &tubeOut;
        // The casts give both addresses the same type, which a braced list needs before the range
        // loop can deduce its element type.
        for (Io *io : {static_cast<Io *>(&reelOut), static_cast<Io *>(&tubeOut)}) {
            io->ioOpen();
            io->newIo();
        }
        tubeOut.setCellNo(4);
        // With a capacity of 3, the count of 3 given to the first tube below makes it full, and
        // one more part would be 4 of 3.
        tubeOut.setIoCap(3);
        tubeOut.setUseCap(true);
        tubeOut.ioReset();
        reelOut.setIoCap(5);
        reelOut.setUseCap(true);
        reelOut.ioReset();
        // Four pockets in two rows: the third entry of a posted cells list is the pocket tagged
        // 1:0.
        media.m.setTraySize(QSize(2, 2));
        // The ids come out as 1 to 4. The data rows write these numbers out in their bodies and
        // expected places, so a parcel added before this loop would shift them all.
        for (int i = 0; i < 4; ++i)
            parts << media.addParcel();
        initializer.openUi();
        const QList<Cell *> tray = media.m.ioCells();
        // Clears the whole tray first, so that the two pockets filled below are the only ones in
        // it holding a part.
        for (Cell *cell : tray)
            cell->setPayloadId(Holder::Free);
        tray.at(0)->setPayloadId(parts.at(0));
        tray.at(1)->setPayloadId(parts.at(1));
        reelOut.ioCells().at(0)->setPayloadId(parts.at(2));
        // Set by hand to agree with the one part just put into the reel's first pocket.
        reelOut.reel()->setCount(1);
        tubeOut.ioCells().at(1)->setPayloadId(parts.at(3));
        // The first tube is full and the second counts part 4 standing in its mouth. The third and
        // fourth count 2 and 1 with no recorded part in the mouth, so a tube can hold counted
        // parts that no pocket names.
        const QList<int> counts{3, 1, 2, 1};
        for (int i = 0; i < counts.size(); ++i)
            tubeOut.tube(i)->setCount(counts.at(i));
        // The mouth of the full tube is unavailable but is not marked as held below. A post into
        // it is therefore refused over the count of its tube, not as a held pocket.
        tubeOut.cell(0)->setPayloadId(Holder::Unavailable);
        // A held pocket needs both signs: an unavailable payload here and its tag in the store's
        // list below. A tag whose pocket is not unavailable is refused when it is posted.
        for (Cell *held : {tubeOut.cell(2), reelOut.ioCells().at(2)})
            held->setPayloadId(Holder::Unavailable);
        // The tags have to be spelled as cellLongTag() returns them, since the callback below
        // looks that text up in the list.
        media.parcels.setHeldPockets({"TubeOut::Cell2", "ReelOut::Cell2"});
        // The media ask the store which pockets are held, as in the program.
        PocketWatch::install(
            [this](const Cell *cell) { return media.parcels.heldPockets().contains(cell->cellLongTag()); }, [] {});
    }
    // The held pockets as the parcel store answers them, sorted.
    QStringList held()
    {
        // Sorting frees the comparison from the order in which the marks were set: the constructor
        // names TubeOut first, the test expects ReelOut first.
        QStringList tags = media.parcels.heldPockets();
        tags.sort();
        return tags;
    }
    // The outputs' counts: "TubeOut 3,1,2,0 ReelOut 1".
    QString fills()
    {
        QStringList tubes;
        // With four tubes in use the untouched world reads "TubeOut 3,1,2,1 ReelOut 1", the text
        // that rows without an effect on the counts expect.
        for (const Tube *tube : tubeOut.tubes())
            tubes << QString::number(tube->count());
        return QStringLiteral("TubeOut %1 ReelOut %2")
            .arg(tubes.join(u','), QString::number(reelOut.reel()->count()));
    }
    ~PocketWorld()
    {
        // The installed callback captures this world and reads its parcel store, so it is replaced
        // with an empty one before the members are destroyed.
        PocketWatch::install({}, {});
        objectRegistry.reelOut = nullptr;
        objectRegistry.tubeOut = nullptr;
        machineLifeCycle = nullptr;
    }
    // Every part in a medium as "id@pocket", in id order.
    QString where()
    {
        // The map sorts by id, and a list is kept for each id: a part found in two pockets shows
        // as "1@A+B" and fails the comparison, where a single value would have hidden the first
        // place.
        QMap<int, QStringList> places;
        // Walks the media alone and skips pockets without a registered part, so free and
        // unavailable pockets, and parts on other holders, do not appear in the text.
        for (Io *io : ioList())
            for (const Cell *cell : io->ioCells())
                if (cell->isRegistered())
                    places[cell->payloadId()] << cell->cellLongTag();
        QStringList found;
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            found << QStringLiteral("%1@%2").arg(it.key()).arg(it.value().join(u'+'));
        return found.join(u' ');
    }
    TrayWorld media;
    // Declared above initializer for the sake of its directory path, as in PropertyWorld.
    RemoteWorld remote{{}, RemoteWorld::WithDaemon};
    About about;
    Sys sys;
    ReelOut reelOut{QPoint(0, 1), QPoint(0, 2), QPoint(0, 3)};
    TubeOut tubeOut;
    // The id at index i is i + 1, so parts.at(0) is part 1.
    QList<int> parts;
    Initializer initializer{remote.dir.path()};
};

// A tube input of two tubes in use, the machine's for the test's length.
struct TwoTubeInput {
    // The tests declare this after their PocketWorld, whose constructor has called openUi() by
    // then: the input joins a machine that is loaded already, and leaves the registry before that
    // world is torn down.
    TwoTubeInput()
    {
        objectRegistry.tubeIn = &tubeIn;
        tubeIn.newIo();
        tubeIn.setCellNo(2);
        tubeIn.ioReset();
    }
    ~TwoTubeInput() { objectRegistry.tubeIn = nullptr; }
    TubeIn tubeIn;
};

} // namespace

// The class keeps no data between tests; what a test needs, it builds itself. Qt Test runs the
// private slots in the order of their declaration, and calls a slot ending in _data first to fill
// the rows of its partner, so a new test has to be declared here with its exact pair of names.
class TstPropertyRoutes : public QObject {
    Q_OBJECT

private slots:
    void aboutAnswersEveryMethodAlike();
    void sysHasItsSeventeenMembers();
    void configListsEveryProperty();
    void mediumRoutesAgreeWithIos_data();
    void mediumRoutesAgreeWithIos();
    void snapshotRead();
    void snapshotWrite();
    void snapshotWriteRefusesBadBodies_data();
    void snapshotWriteRefusesBadBodies();
    void snapshotWriteRefusedWhileBusy();
    void valuesAgainstTheirRanges_data();
    void valuesAgainstTheirRanges();
    void snapshotReadWaitsForTheWorkers();
    void snapshotWithTemplatesIsWrittenBack();
    void templateLargerThanAFrameIsRefused();
    void partialSceneKeepsTheRest();
    void refusedValuesApplyNothing_data();
    void refusedValuesApplyNothing();
    void snapshotRoutesWaitForTheLoad_data();
    void snapshotRoutesWaitForTheLoad();
    void partIdsAgainstTheRecords_data();
    void partIdsAgainstTheRecords();
    void onePlacePerPart_data();
    void onePlacePerPart();
    void pocketPartsWholeOrNotAtAll_data();
    void pocketPartsWholeOrNotAtAll();
    void shapeAndPocketEditsKeepWhatARunKeeps_data();
    void shapeAndPocketEditsKeepWhatARunKeeps();
    void inputCapacityReachesTubesOutOfUse();
    void mouthTakenOutOfUseKeepsItsPart();
    void useOfTheCapacitySwitchedLeavesNoPartUncounted_data();
    void useOfTheCapacitySwitchedLeavesNoPartUncounted();
};

void TstPropertyRoutes::aboutAnswersEveryMethodAlike()
{
    PropertyWorld world;
    const QJsonObject about = world.remote.http("GET", "/query/about").json();
    // QJsonObject returns its keys sorted, so the list is written alphabetically; a member too
    // many fails as well as one missing.
    QCOMPARE(about.keys(), (QStringList{"build", "company", "date", "model", "product", "time", "version"}));
    QCOMPARE(about.value("version").toString(), world.about.version());
    QCOMPARE(about.value("build").toString(), About::buildMark());
    // The whole object is compared, date and time included, so these two members may not depend on
    // the moment of the request.
    QCOMPARE(world.remote.http("POST", "/query/about", "").json(), about);
    QCOMPARE(world.remote.http("PUT", "/query/about", "").json(), about);
}

void TstPropertyRoutes::sysHasItsSeventeenMembers()
{
    PropertyWorld world;
    const QJsonObject sys = world.remote.http("GET", "/query/sys").json();
    // The fifteen texts and two numbers checked below make 17. A member added to the answer fails
    // here until it is listed too.
    QCOMPARE(sys.size(), 17);
    for (const char *key :
         {"pathBin", "pathInst", "pathWork", "pathLib", "pathTemp", "machineUserName", "machineHostName",
          "machineModelNorm", "machineVendor", "machineProducedBy", "machineSerialNumber",
          "machineAgentNameLong", "machineAgentNameShort", "machineModel", "machineProducedAt"})
        QVERIFY2(sys.value(key).isString(), key);
    QVERIFY(sys.value("machineCode").isDouble());
    QVERIFY(sys.value("machineAgentCode").isDouble());
    QCOMPARE(sys.value("pathLib").toString(), world.sys.pathLib());
    // Compared by day, because the text form of a date and time carries no milliseconds and the
    // full values could differ.
    QCOMPARE(QDateTime::fromString(sys.value("machineProducedAt").toString(), Qt::TextDate).date(),
             world.sys.machineProducedAt().date());
}

void TstPropertyRoutes::configListsEveryProperty()
{
    PropertyWorld world;
    const QJsonObject config = world.remote.http("GET", "/query/property/config").json();
    QVERIFY(config.contains("objectName"));
    // Compared as a QJsonValue: a missing key yields an undefined value, which differs from false,
    // while toBool() would have read both as false.
    QCOMPARE(config.value("shimmedCard"), QJsonValue(false));
    QCOMPARE(config.value("probeCooldownTime").toInt(), 3000);
    QCOMPARE(config.value("lang").toString(), QStringLiteral("system"));
    // The value types of speeds, travel and places, as the configuration file orders them.
    QCOMPARE(config.value("spXLimit"), QJsonValue(QJsonArray{2000000, 2400000, 2400000}));
    QCOMPARE(config.value("srXHigh"), QJsonValue(QJsonArray{1.0, 1.0, 1.0}));
    // These upper travel limits are in pulses. The range test further down turns the same numbers
    // into millimetres, for example 334200 / 400 = 835.5 for X.
    QCOMPARE(config.value("sysPosLimit"), QJsonValue(QJsonArray{334200.0, 358160.0, 12533.0}));
    QCOMPARE(config.value("ptLeft"), QJsonValue(QJsonObject{{"x", 800.0}, {"y", 400.0}}));
    // Catches a property whose value found no JSON form; its key is the failure message.
    for (auto it = config.begin(); it != config.end(); ++it)
        QVERIFY2(!it.value().isNull() && !it.value().isUndefined(), qPrintable(it.key()));
    // One line for the whole answer, not one per value.
    QCOMPARE(world.remote.log.count("configuration queried:", QtInfoMsg), 1);
    // One property's name stands as a sample: were values logged one by one at this level, it
    // would turn up in the log.
    QCOMPARE(world.remote.log.count("shimmedCard", QtInfoMsg), 0);
}

void TstPropertyRoutes::mediumRoutesAgreeWithIos_data()
{
    QTest::addColumn<QString>("path");
    // The path is the last part of the route, the tag the member under which the answer for all
    // media lists the same medium.
    QTest::addColumn<QString>("tag");
    QTest::newRow("tray_m") << "tray_m"
                            << "TrayM";
    QTest::newRow("tray_a") << "tray_a"
                            << "TrayA";
    QTest::newRow("tray_ng") << "tray_ng"
                             << "TrayNG";
    QTest::newRow("reel_in1") << "reel_in1"
                              << "ReelIn1";
    QTest::newRow("reel_in2") << "reel_in2"
                              << "ReelIn2";
    QTest::newRow("reel_out") << "reel_out"
                              << "ReelOut";
    QTest::newRow("tube_in") << "tube_in"
                             << "TubeIn";
    QTest::newRow("tube_out") << "tube_out"
                              << "TubeOut";
}

void TstPropertyRoutes::mediumRoutesAgreeWithIos()
{
    QFETCH(QString, path);
    QFETCH(QString, tag);
    PropertyWorld world;
    // Each medium is told apart by a position of its own.
    int n = 0;
    // X counts 1, 2, 3 and so on along ioList() while Y stays 2. Two media with the same settings
    // would otherwise answer alike, and a route wired to the wrong one would pass.
    for (Io *medium : ioList())
        medium->teachCells().first()->setOrdXY(QPointF(++n, 2));
    const QJsonObject ios = world.remote.http("GET", "/query/property/ios").json();
    QCOMPARE(ios.size(), 8);
    const QJsonObject one = world.remote.http("GET", "/query/property/" + path).json();
    QVERIFY(!one.isEmpty());
    QCOMPARE(one, ios.value(tag).toObject());
    // Confirms that the positions did tell the media apart; without this the equality above could
    // hold for more than one medium.
    for (auto it = ios.begin(); it != ios.end(); ++it)
        if (it.key() != tag)
            QVERIFY2(it.value().toObject() != one, qPrintable(it.key()));
}

void TstPropertyRoutes::snapshotRead()
{
    PropertyWorld world;
    // X and Y are set apart from Z but read back as one three-entry list under "ord".
    world.media.trayA.cell(1)->setOrdXY(QPointF(10.5, 20));
    world.media.trayA.cell(1)->setOrdZ(-3);
    const HttpAnswer answer = world.remote.http("GET", "/property");
    QCOMPARE(answer.status, 200);
    const QJsonObject snapshot = answer.json();
    // The member "~" holds the time of the snapshot as text.
    QVERIFY(QDateTime::fromString(snapshot.value("~").toString(), Qt::TextDate).isValid());
    QCOMPARE(snapshot.value("option").toObject().value("version").toInt(), 9);
    QCOMPARE(snapshot.value("TrayA").toObject().value("Cell1").toObject().value("ord").toArray(),
             QJsonDocument::fromJson("[10.5, 20, -3]").array());
    for (const char *tag : {"TrayM", "TrayA", "TrayNG", "ReelIn1", "ReelIn2", "ReelOut", "TubeIn", "TubeOut"})
        QVERIFY2(snapshot.value(tag).isObject(), tag);
    // Every method reads the same snapshot on the query route.
    QJsonObject queried = world.remote.http("PUT", "/query/property", "").json();
    // The time may move on between the two requests, so it is taken out before the rest is
    // compared as a whole.
    queried.remove("~");
    QJsonObject read = snapshot;
    read.remove("~");
    QCOMPARE(queried, read);
}

void TstPropertyRoutes::snapshotWrite()
{
    PropertyWorld world;
    // A write is answered with the snapshot as it stands afterwards, so the new value is checked
    // in the answer and in the option object.
    HttpAnswer answer = world.remote.http("POST", "/property", R"({"option":{"speed":2}})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value("option").toObject().value("speed").toInt(), 2);
    QCOMPARE(world.option.speed(), 2);

    // The three posts of this test go to the same world: this body leaves speed out, and the 2 of
    // the first post has to survive it.
    answer = world.remote.http(
        "POST", "/property",
        R"({"TrayM":{"Cell2":{"ord":[100.25,-40,2],"payloadId":-2}},"option":{"ioInput":1,"ioAux":0,"progHost":"prog.local"}})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(world.media.trayM.cell(2)->ordXY(), QPointF(100.25, -40));
    QCOMPARE(answer.json().value("TrayM").toObject().value("Cell2").toObject().value("ord").toArray(),
             QJsonDocument::fromJson("[100.25, -40, 2]").array());
    // A section that is absent stays; the media take their roles from the new options.
    QCOMPARE(world.option.speed(), 2);
    // The role value 1 in the body stands for TrayA, which becomes the input in place of TrayM.
    QVERIFY(world.media.trayA.isInput());
    QVERIFY(!world.media.trayM.isInput());
    QCOMPARE(world.remote.log.count("progHost changed from localhost to prog.local by 127.0.0.1", QtInfoMsg),
             1);

    // Roles no run can work are refused as the option routes refuse them, nothing applied.
    answer = world.remote.http("POST", "/property", R"({"option":{"ioNg":1,"speed":1}})");
    // The post before made TrayA the input, and here ioNg names the same medium as the reject. The
    // new speed in the body has to fall with it.
    QCOMPARE(answer.status, 400);
    QCOMPARE(
        answer.json().value("error").toString(),
        QStringLiteral("bad roles: TrayA cannot be both the input and the reject medium: no run works one "
                       "medium in these two roles. Choose another medium for one of them."));
    // No post before this one touches ioNg, so 7 is the value it started with.
    QCOMPARE(world.option.ioNg(), 7);
    QCOMPARE(world.option.speed(), 2);
}

void TstPropertyRoutes::snapshotWriteRefusesBadBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    // The whole expected answer; "{}" stands for an answer that reads as an object without
    // members.
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("x") << QByteArray("{}");
    // Read as an empty snapshot, either would be answered as applied.
    QTest::newRow("an array") << QByteArray(R"([{"option":{"speed":3}}])") << QByteArray("{}");
    QTest::newRow("null") << QByteArray("null") << QByteArray("{}");
    // X 5000 lies far beyond the upper limit of 835.5 mm, while the speed in the same body is
    // valid and must still not be applied. The literals use the delimiter j because the text
    // contains a parenthesis followed by a quote, which would end a plain raw string.
    QTest::newRow("beyond +X") << QByteArray(
                                      R"({"option":{"speed":3},"TrayA":{"Cell0":{"ord":[5000,10,0]}}})")
                               << QByteArray(R"j({"error":"bad position (TrayA.Cell0.ord)"})j");
    // The lower Y limit is -41833 / 800, about -52.3 mm, so -60 is outside. The missing Z is no
    // reason to refuse.
    QTest::newRow("beyond -Y") << QByteArray(R"({"TubeIn":{"Cell0":{"ord":[10,-60]}}})")
                               << QByteArray(R"j({"error":"bad position (TubeIn.Cell0.ord)"})j");
    // The head's reference place goes by another key than "ord" but is held to the same travel:
    // -100 is below the lower X limit of about -28.3.
    QTest::newRow("head reference") << QByteArray(R"({"head":{"RefOrd":[-100,10]}})")
                                    << QByteArray(R"j({"error":"bad position (head.RefOrd)"})j");
    // The first socket is good and the second is not; list entries are counted from 0, hence the 1
    // in the message.
    QTest::newRow("socket") << QByteArray(R"({"D3":{"Sockets":[{"ord":[1,1,0]},{"ord":[1,1e9,0]}]}})")
                            << QByteArray(R"j({"error":"bad position (D3.Sockets.1.ord)"})j");
    // A member that names no component would be dropped while the rest applied.
    QTest::newRow("unknown section")
        << QByteArray(R"({"~":"Mon Dec 14 03:00:00 2026","option":{"speed":3},"Devices":{}})")
        << QByteArray(R"j({"error":"unknown section (Devices)"})j");
    // Section names are compared with their case, so this is an unknown section and not TrayA.
    QTest::newRow("tag in other case")
        << QByteArray(R"({"option":{"speed":3},"traya":{"Cell0":{"ord":[5,5,0]}}})")
        << QByteArray(R"j({"error":"unknown section (traya)"})j");
}

void TstPropertyRoutes::snapshotWriteRefusesBadBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, json);
    PropertyWorld world;
    // A place other than the origin shows both a pocket that was written and one that was reset by
    // a refused post.
    world.media.trayA.cell(0)->setOrdXY(QPointF(1, 1));
    const HttpAnswer answer = world.remote.http("POST", "/property", body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json(), obj(json));
    // Nothing of the body is applied.
    QCOMPARE(world.option.speed(), 0);
    QCOMPARE(world.media.trayA.cell(0)->ordXY(), QPointF(1, 1));
    // The pocket aimed at by the "beyond -Y" row was not set beforehand and has to stay at the
    // origin.
    QCOMPARE(world.media.tubeIn.cell(0)->ordXY(), QPointF(0, 0));
}

void TstPropertyRoutes::snapshotWriteRefusedWhileBusy()
{
    PropertyWorld world;
    world.remote.active.setActiveId(ActiveObject::ACT_IDLE);
    const QByteArray body = R"({"option":{"speed":2},"TrayA":{"Cell0":{"ord":[7,7,0]}}})";
    // An automatic mode, then a unit's job left running after its run.
    world.remote.active.setActiveId(ActiveObject::ACT_AUTOPROG);
    HttpAnswer answer = world.remote.http("POST", "/property", body);
    QCOMPARE(answer.status, 409);
    QCOMPARE(answer.json(), obj(R"j({"error":"machine busy (900)"})j"));
    // This state by itself does not block a write, as the last post of the test shows; here the
    // running unit job is what makes the machine busy. The number in the message is the id of the
    // active state.
    world.remote.active.setActiveId(ActiveObject::ACT_ERROR);
    // Raised around the request alone and lowered before the comparisons: a failing QCOMPARE
    // leaves the function at once and would leave the global count raised for the tests that
    // follow.
    ++unitJobsRunning;
    answer = world.remote.http("POST", "/property", body);
    --unitJobsRunning;
    QCOMPARE(answer.status, 409);
    QCOMPARE(answer.json(), obj(R"j({"error":"machine busy (4)"})j"));
    QCOMPARE(world.option.speed(), 0);
    QCOMPARE(world.media.trayA.cell(0)->ordXY(), QPointF(0, 0));
    // The life-cycle object refuses by itself too, for every writer.
    world.remote.active.setActiveId(ActiveObject::ACT_AUTOCONV);
    // Called without the route: the refusal comes back in the result of setProp(), so a caller
    // that does not go through HTTP is stopped as well.
    QCOMPARE(world.initializer.setProp(QJsonDocument::fromJson(body).object()).refusal,
             QStringLiteral("machine busy (901)"));
    QCOMPARE(world.option.speed(), 0);

    // Idle, the same body applies.
    world.remote.active.setActiveId(ActiveObject::ACT_ERROR);
    // Same body, same active state as in the second refusal; the unit job is gone, and that alone
    // lets the write through.
    answer = world.remote.http("POST", "/property", body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(world.option.speed(), 2);
    QCOMPARE(world.media.trayA.cell(0)->ordXY(), QPointF(7, 7));
}

void TstPropertyRoutes::valuesAgainstTheirRanges_data()
{
    // The configured travel: X from -11333 to 334200 pulses at 400 per mm, Y from
    // -41833 to 358160 at 800 per mm, Z from -10 to 12533 at 400 per mm.
    QTest::addColumn<QByteArray>("snapshot");
    // What the machine holds before the change. An empty misfit in the last column means that the
    // snapshot is accepted.
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QString>("misfit");
    // Values at or just within the limits: 835.5 x 400 = 334200 and 447.7 x 800 = 358160 meet the
    // upper ones, 31.33 x 400 = 12532 stays below 12533, and -28.3 x 400 = -11320 stays above
    // -11333.
    QTest::newRow("inside")
        << QByteArray(R"({"A":{"c":{"ord":[835.5,447.7,31.33]}},"head":{"RefOrd":[-28.3,-52.2]}})")
        << QByteArray("{}") << QString();
    // One tenth of a millimetre further is outside: 835.6 x 400 = 334240, more than 334200. The
    // rows that follow do the same for the other limits.
    QTest::newRow("just beyond X") << QByteArray(R"({"A":{"c":{"ord":[835.6,0]}}})") << QByteArray("{}")
                                   << "bad position (A.c.ord)";
    QTest::newRow("just below X") << QByteArray(R"({"A":{"c":{"ord":[-28.4,0]}}})") << QByteArray("{}")
                                  << "bad position (A.c.ord)";
    QTest::newRow("just beyond Y") << QByteArray(R"({"A":{"c":{"ord":[0,447.8]}}})") << QByteArray("{}")
                                   << "bad position (A.c.ord)";
    QTest::newRow("just beyond Z") << QByteArray(R"({"A":{"c":{"ord":[0,0,31.34]}}})") << QByteArray("{}")
                                   << "bad position (A.c.ord)";
    // The lower Z limit is -10 / 400 = -0.025 mm, so even -0.03 is refused.
    QTest::newRow("just below Z") << QByteArray(R"({"A":{"c":{"ord":[0,0,-0.03]}}})") << QByteArray("{}")
                                  << "bad position (A.c.ord)";
    // A list with one entry is read as 5, 0, 0, which lies inside the travel.
    QTest::newRow("absent entries read as 0")
        << QByteArray(R"({"A":{"c":{"ord":[5]}}})") << QByteArray("{}") << QString();
    // An entry that is there but is no number is refused, unlike an entry that is absent.
    QTest::newRow("entry no number") << QByteArray(R"({"A":{"c":{"ord":["x"]}}})") << QByteArray("{}")
                                     << "bad position (A.c.ord)";
    // The check goes by the key: "pos" is not taken for a place, and the option's speed is not
    // judged here.
    QTest::newRow("other keys") << QByteArray(R"({"A":{"c":{"pos":[5000,5000]}},"option":{"speed":99}})")
                                << QByteArray("{}") << QString();
    // The search goes down through lists too and puts the index into the path, here the second
    // entry.
    QTest::newRow("in an array") << QByteArray(R"({"dataCpkModel":{"list":[{"ord":[1,1]},{"ord":[1e6,1]}]}})")
                                 << QByteArray("{}") << "bad position (dataCpkModel.list.1.ord)";
    // What the machine holds already is no change; a change is checked.
    QTest::newRow("held place beyond")
        << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,0]}]}})")
        << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,0]}]}})") << QString();
    // The axes are judged one by one: X 5000 is unchanged and passes, and the new Z of 3 is inside
    // the travel.
    QTest::newRow("held X and Y, new Z")
        << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,3]}]}})")
        << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,0]}]}})") << QString();
    // Holding X and Y does not excuse the new Z: 99 is above 31.33.
    QTest::newRow("held X and Y, Z beyond")
        << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,99]}]}})")
        << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,0]}]}})") << "bad position (D6.Sockets.0.ord)";
    // Moving an axis that already stands outside is a change, so 5001 is refused where the held
    // 5000 passed.
    QTest::newRow("held Y, X moved") << QByteArray(R"({"D6":{"Sockets":[{"ord":[5001,10,0]}]}})")
                                     << QByteArray(R"({"D6":{"Sockets":[{"ord":[5000,10,0]}]}})")
                                     << "bad position (D6.Sockets.0.ord)";
    QTest::newRow("held angle") << QByteArray(R"({"TrayA":{"pickAngle":1e9}})")
                                << QByteArray(R"({"TrayA":{"pickAngle":1e9}})") << QString();
    QTest::newRow("new angle") << QByteArray(R"({"TrayA":{"pickAngle":361}})")
                               << QByteArray(R"({"TrayA":{"pickAngle":0}})")
                               << "bad angle (TrayA.pickAngle): -360 to 360";
    // Both ends of the range belong to it.
    QTest::newRow("angle at a turn") << QByteArray(R"({"TrayA":{"pickAngle":-360,"placeAngle":360}})")
                                     << QByteArray("{}") << QString();
    // A unit's counter that has not counted yet holds null.
    QTest::newRow("counter not counted yet")
        << QByteArray(R"({"job":{"counter":{"D1":{"pass":null,"fail":3,"redo":null,"adapter":null}}}})")
        << QByteArray("{}") << QString();
    // The upper end in the message is the largest 32-bit signed integer; the lower end is 0, so -1
    // fails.
    QTest::newRow("counter negative")
        << QByteArray(R"({"job":{"counter":{"D1":{"pass":-1}}}})") << QByteArray("{}")
        << "bad count (job.counter.D1.pass): 0 to 2147483647";
    // A 0 is not read as false; a switch has to be a JSON boolean.
    QTest::newRow("switch a number") << QByteArray(R"({"D2":{"Sockets":[{"isUsed":0}]}})") << QByteArray("{}")
                                     << "bad switch (D2.Sockets.0.isUsed): true or false";
    // A size needs both its sides, whereas a position with missing entries reads them as 0.
    QTest::newRow("size of one side") << QByteArray(R"({"TrayM":{"RowsAndColumns":[5]}})") << QByteArray("{}")
                                      << "bad size (TrayM.RowsAndColumns): 1 to 200";
}

void TstPropertyRoutes::valuesAgainstTheirRanges()
{
    QFETCH(QByteArray, snapshot);
    QFETCH(QByteArray, current);
    QFETCH(QString, misfit);
    // The corners of the travel in millimetres, lowest first: pulses divided by pulses per
    // millimetre, 400 for X and Z and 800 for Y.
    const SnapshotRanges::Travel travel{QVector3D(-11333.0f / 400, -41833.0f / 800, -10.0f / 400),
                                        QVector3D(334200.0f / 400, 358160.0f / 800, 12533.0f / 400)};
    // Works on JSON alone, so the test needs no world; the result is the first misfit as text, or
    // an empty string.
    QCOMPARE(SnapshotRanges::firstMisfit(QJsonDocument::fromJson(snapshot).object(),
                                         QJsonDocument::fromJson(current).object(), travel),
             misfit);
}

void TstPropertyRoutes::snapshotReadWaitsForTheWorkers()
{
    PropertyWorld world;
    // A worker of a run is registered on this thread until it ends.
    world.remote.active.registerCurrentThread(900);
    // Sent without waiting for the answer, so that the test can watch the request stay open and
    // end the worker meanwhile.
    QNetworkReply *reply = world.remote.client.get(QNetworkRequest(world.remote.url("/property")));
    // The loop below has to process events while the time passes, since the network objects of
    // this thread would stand still in a plain sleep.
    QElapsedTimer clock;
    clock.start();
    // The registry is looked at once a second: well within that the answer is held back.
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The 1.5 seconds span at least one look at the registry, so an open reply means that it was
    // held back, and not just that it had not been looked at.
    QVERIFY(!reply->isFinished());
    // Meanwhile the server answers other routes.
    QCOMPARE(world.remote.http("GET", "/query/property/option").status, 200);
    // Ends the worker under the same id as it was registered; from here the next look may let the
    // answer go.
    world.remote.active.unregisterCurrentThread(900);
    // Ten seconds leave ample room for the next look and for writing the answer on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(QJsonDocument::fromJson(reply->readAll()).object().contains("option"));
    // The caller owns a reply of QNetworkAccessManager and has to release it; deleteLater() leaves
    // pending events time to finish.
    reply->deleteLater();
}

void TstPropertyRoutes::snapshotWithTemplatesIsWrittenBack()
{
    PropertyWorld world;
    XImage hub;
    objectRegistry.imageVision = &hub;
    // Every scene holds a template as large as a whole frame of the work area.
    const QImage frame = synthetic::toQImage(synthetic::texture(1024, 1024, 7));
    // SNR_LAST serves as the number of scenes, here and in the length of the "snrs" list.
    for (int i = 0; i < Snrr::SNR_LAST; ++i)
        hub.snr(i)->setTempl(frame);
    const HttpAnswer read = world.remote.http("GET", "/property");
    // Makes sure that the body is as large as the case needs; with small templates the write below
    // would say nothing about the limit on a body.
    QVERIFY(read.body.size() > 2 * 1024 * 1024);
    QCOMPARE(read.json().value("imageVision").toObject().value("snrs").toArray().size(), int(Snrr::SNR_LAST));
    // Clears the templates, so that the sizes found at the end can only come from the post.
    for (int i = 0; i < Snrr::SNR_LAST; ++i)
        hub.snr(i)->setTempl(QImage());
    // A client writes back what it read: the snapshot fits the body the route takes.
    const HttpAnswer written = world.remote.http("POST", "/property", read.body);
    QCOMPARE(written.status, 200);
    // Sizes are compared rather than pixels, since the templates travel as JPEG, which does not
    // keep pixels exactly.
    for (int i = 0; i < Snrr::SNR_LAST; ++i)
        QCOMPARE(hub.snr(i)->templ().size(), QSize(1024, 1024));
}

void TstPropertyRoutes::templateLargerThanAFrameIsRefused()
{
    PropertyWorld world;
    XImage hub;
    objectRegistry.imageVision = &hub;
    // A small JPEG whose header claims 16000 x 16000: the size is read, nothing decoded.
    QByteArray jpeg;
    {
        // The inner scope ends the buffer before the bytes are used below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(synthetic::toQImage(synthetic::texture(64, 64, 3)).save(&buffer, "JPG"));
    }
    // Wraps the bytes as the template of the first scene and posts a snapshot that carries nothing
    // else.
    const auto post = [&world](const QByteArray &templ) {
        return world.remote.http(
            "POST", "/property",
            QJsonDocument(
                QJsonObject{{"imageVision",
                             QJsonObject{{"snrs", QJsonArray{QJsonObject{
                                                      {"templ", QString::fromLatin1(templ.toBase64())}}}}}}})
                .toJson());
    };
    // A copy, so that the untouched image is still there for the accepted post at the end.
    QByteArray huge = jpeg;
    // FF C0 marks the frame header of a baseline JPEG. After the two marker bytes come two for the
    // length and one for the precision, so the height starts at offset 5 and the width at offset
    // 7, two bytes each.
    const qsizetype sof = huge.indexOf("\xff\xc0");
    // indexOf() gives -1 when the marker is missing, and the loop below would then write at wrong
    // places.
    QVERIFY(sof > 0);
    for (const qsizetype at : {sof + 5, sof + 7}) {
        // JPEG stores the high byte first: 16000 is 62 x 256 + 128, so 62 goes here and 128 into
        // the next byte.
        huge[at] = char(16000 >> 8);
        huge[at + 1] = char(16000 & 0xff);
    }
    const HttpAnswer refused = post(huge);
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.json().value("error").toString(),
             QStringLiteral("bad template imageVision.snrs.0.templ (16000 x 16000)"));
    // The scene had no template before, so an empty one shows that nothing of the refused image
    // was kept.
    QVERIFY(hub.snr(0)->templ().isNull());
    // One that fits is applied.
    QCOMPARE(post(jpeg).status, 200);
    // The same image with its true header is taken, so the size in the header is what decided.
    QCOMPARE(hub.snr(0)->templ().size(), QSize(64, 64));
}

void TstPropertyRoutes::partialSceneKeepsTheRest()
{
    PropertyWorld world;
    XImage hub;
    objectRegistry.imageVision = &hub;
    // Two values that the body below leaves out; a write that rebuilt the scene from the body
    // alone would lose them.
    hub.snr(0)->setPpmm(33);
    hub.snr(0)->setExTime(40);
    // The entry's position in the list chooses the scene: the first entry goes to scene 0.
    QCOMPARE(world.remote.http("POST", "/property", R"({"imageVision":{"snrs":[{"outer":[12,12]}]}})").status,
             200);
    QCOMPARE(hub.snr(0)->outer(), QSizeF(12, 12));
    QCOMPARE(hub.snr(0)->ppmm(), 33.0);
    QCOMPARE(hub.snr(0)->exTime(), 40.0);
}

void TstPropertyRoutes::refusedValuesApplyNothing_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // A sound image of the wrong format: it shows that the refusal is about the format and not
    // about broken data.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        synthetic::toQImage(synthetic::texture(32, 32, 5)).save(&buffer, "PNG");
    }
    // Each body also carries a valid change, which must not be applied either.
    const auto snapshot = [](const QByteArray &section) {
        // The section text is spliced in as it stands, so it has to be one complete member, name
        // and value, without braces around it.
        return R"({"option":{"speed":2},)" + section + "}";
    };
    // Adds a valid exposure change to the scene, so that these bodies carry two good values, in
    // the option and in the scene, beside the bad one.
    const auto scene = [&snapshot](const QByteArray &member) {
        return snapshot(R"("imageVision":{"snrs":[{"exTime":77,)" + member + "}]}");
    };
    QTest::newRow("PNG template") << QByteArray("/property") << scene(R"("templ":")" + png.toBase64() + '"')
                                  << "bad template imageVision.snrs.0.templ (not a JPEG image)";
    QTest::newRow("template not base64") << QByteArray("/property") << scene(R"("templ":"!!!not base64!!!")")
                                         << "bad template imageVision.snrs.0.templ (not base64)";
    QTest::newRow("template a number") << QByteArray("/property") << scene(R"("templ":5)")
                                       << "bad template imageVision.snrs.0.templ (not a text)";
    QTest::newRow("negative job counts")
        << QByteArray("/property") << snapshot(R"("job":{"pass":-5,"qty":-1})")
        << "bad count (job.pass): 0 to 2147483647";
    // One more than the largest 32-bit signed integer, 2147483647.
    QTest::newRow("count past int") << QByteArray("/property") << snapshot(R"("session":{"fail":2147483648})")
                                    << "bad count (session.fail): 0 to 2147483647";
    QTest::newRow("fractional count") << QByteArray("/property") << snapshot(R"("project":{"used":1.5})")
                                      << "bad count (project.used): 0 to 2147483647";
    QTest::newRow("scene size negative") << QByteArray("/property") << scene(R"("size":[-5,-5])")
                                         << "bad size (imageVision.snrs.0.size): 1 to 1024";
    QTest::newRow("scene window huge") << QByteArray("/property") << scene(R"("outer":[1e9,1e9])")
                                       << "bad size (imageVision.snrs.0.outer): 1 to 1024";
    // A single side is refused; it is not completed from the window the scene has.
    QTest::newRow("scene window one side") << QByteArray("/property") << scene(R"("outer":[12])")
                                           << "bad size (imageVision.snrs.0.outer): 1 to 1024";
    QTest::newRow("medium not an object")
        << QByteArray("/property") << QByteArray(R"({"TrayM":5})") << "bad section (TrayM): not an object";
    QTest::newRow("job not an object")
        << QByteArray("/property") << snapshot(R"("job":"x")") << "bad section (job): not an object";
    QTest::newRow("window negative") << QByteArray("/image/templ/size?width=-50&height=-50") << QByteArray("")
                                     << "bad width (-50): 1 to 1024";
    // The width of 20 is good, so the message goes on to the height.
    QTest::newRow("window past int") << QByteArray("/image/templ/size?width=20&height=2147483647")
                                     << QByteArray("") << "bad height (2147483647): 1 to 1024";
    QTest::newRow("window past the frame") << QByteArray("/image/templ/size?width=1025&height=20")
                                           << QByteArray("") << "bad width (1025): 1 to 1024";
    // 1e3 would be 1000 and inside the range, but the parameter has to be written as plain digits.
    QTest::newRow("window no number") << QByteArray("/image/templ/size?width=1e3&height=20") << QByteArray("")
                                      << "bad width (1e3): 1 to 1024";
    QTest::newRow("options not json")
        << QByteArray("/options") << QByteArray("{bad") << "body is not a JSON object";
    QTest::newRow("options an array")
        << QByteArray("/options") << QByteArray("[1,2]") << "body is not a JSON object";
    QTest::newRow("options null") << QByteArray("/options") << QByteArray("null")
                                  << "body is not a JSON object";
    // The fraction is not rounded, and the valid switch beside it is dropped as well.
    QTest::newRow("options fractional speed")
        << QByteArray("/options") << QByteArray(R"({"speed":2.5,"dryRun":true})")
        << "bad speed (2.5): a whole number";
    QTest::newRow("options text for a switch")
        << QByteArray("/options") << QByteArray(R"({"speed":2,"dryRun":"yes"})")
        << "bad dryRun (yes): true or false";
    QTest::newRow("options number for a host")
        << QByteArray("/options") << QByteArray(R"({"speed":2,"progHost":7})") << "bad progHost (7): a text";
    // The option section of a snapshot is held to the same kinds as the body of the options route,
    // with the same wording.
    QTest::newRow("snapshot option kind")
        << QByteArray("/property") << QByteArray(R"({"option":{"speed":2,"stopAtNgFull":0}})")
        << "bad stopAtNgFull (0): true or false";
}

void TstPropertyRoutes::refusedValuesApplyNothing()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    PropertyWorld world;
    XImage hub;
    objectRegistry.imageVision = &hub;
    // 48 x 40 differs from the 32 x 32 image posted in a row, so a replaced template shows in its
    // size as well as a cleared one.
    const QImage taught = synthetic::toQImage(synthetic::texture(48, 40, 9));
    hub.snr(0)->setTempl(taught);
    const QSizeF outer = hub.snr(0)->outer();
    const QSize size = hub.snr(0)->size();
    const double exTime = hub.snr(0)->exTime();
    QJsonObject before;
    // prop() fills the object passed to it with the options; comparing the whole object covers
    // options that no row names.
    world.option.prop(before);

    const HttpAnswer answer = world.remote.http("POST", QString::fromLatin1(path), body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json().value("error").toString(), error);
    QJsonObject after;
    world.option.prop(after);
    QCOMPARE(after, before);
    QCOMPARE(hub.snr(0)->templ().size(), taught.size());
    QCOMPARE(hub.snr(0)->outer(), outer);
    QCOMPARE(hub.snr(0)->size(), size);
    QCOMPARE(hub.snr(0)->exTime(), exTime);
}

void TstPropertyRoutes::snapshotRoutesWaitForTheLoad_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // What the route answers once the machine is loaded, and the speed it leaves.
    QTest::addColumn<int>("loadedStatus");
    // The value 0 marks a row that must not write: speed starts at 0, and the bodies that carry a
    // speed set it to 2.
    QTest::addColumn<int>("speedAfter");
    const QByteArray body = R"({"option":{"speed":2}})";
    const QByteArray job = R"({"name":"early","qty":5,"is_total":false})";
    QTest::newRow("read") << QByteArray("GET") << "/property" << QByteArray() << 200 << 0;
    QTest::newRow("write") << QByteArray("POST") << "/property" << body << 200 << 2;
    // Once loaded this is a bad request, but before that the answer is 503 like the others: the
    // state of the machine is judged ahead of the body.
    QTest::newRow("write not json") << QByteArray("POST") << "/property" << QByteArray("{x") << 400 << 0;
    // A query route takes the method and the body and answers, yet writes nothing, so the speed
    // stays 0.
    QTest::newRow("query") << QByteArray("PUT") << "/query/property" << body << 200 << 0;
    QTest::newRow("options") << QByteArray("GET") << "/query/property/option" << QByteArray() << 200 << 0;
    QTest::newRow("units") << QByteArray("GET") << "/query/property/devices" << QByteArray() << 200 << 0;
    QTest::newRow("media") << QByteArray("GET") << "/query/property/ios" << QByteArray() << 200 << 0;
    QTest::newRow("one medium") << QByteArray("POST") << "/query/property/tray_a" << body << 200 << 0;
    // This world has no scopes, modes nor vision hub: once loaded, those routes run and
    // find none (500, 404).
    QTest::newRow("job read") << QByteArray("GET") << "/job" << QByteArray() << 200 << 0;
    // The statuses of 500 and 404 show that the request got past the load check and into its
    // route.
    QTest::newRow("job write") << QByteArray("POST") << "/job" << job << 500 << 0;
    QTest::newRow("project read") << QByteArray("GET") << "/project" << QByteArray() << 200 << 0;
    QTest::newRow("options write") << QByteArray("POST") << "/options" << QByteArray(R"({"speed":2})") << 200 << 2;
    QTest::newRow("option write") << QByteArray("POST") << "/option?name=speed&value=2" << QByteArray() << 200
                                  << 2;
    QTest::newRow("option read") << QByteArray("GET") << "/option/speed" << QByteArray() << 200 << 0;
    QTest::newRow("roles read") << QByteArray("GET") << "/io" << QByteArray() << 200 << 0;
    QTest::newRow("unit switched off") << QByteArray("POST") << "/machine/disable?0" << QByteArray() << 200 << 0;
    QTest::newRow("scene read") << QByteArray("GET") << "/image/snr" << QByteArray() << 404 << 0;
    QTest::newRow("start") << QByteArray("POST") << "/start/auto_prog" << QByteArray() << 404 << 0;
}

// Until the start-up has loaded the machine, its components hold their factory values:
// the routes that answer or write its state say so, the others answer as ever.
void TstPropertyRoutes::snapshotRoutesWaitForTheLoad()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, loadedStatus);
    QFETCH(int, speedAfter);
    // The test takes the world through three states: not loaded, loaded by openUi() and closed by
    // uninitUi(). The same request is sent in each.
    PropertyWorld world(PropertyWorld::NotLoaded);
    // A mark set before the load; the loaded answers below have to show it as the list 3, 4, 0.
    world.media.trayA.cell(0)->setOrdXY(QPointF(3, 4));

    // The method is a column of the data, hence the custom request; the reply itself gives access
    // to the Retry-After header.
    QNetworkReply *reply =
        world.remote.client.sendCustomRequest(QNetworkRequest(world.remote.url(path)), method, body);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    QCOMPARE(reply->rawHeader("Retry-After"), QByteArray("1"));
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object(),
             obj(R"({"error":"machine not loaded yet"})"));
    reply->deleteLater();
    // Matters for the rows that write: a refused request has not set the speed, nor is it kept for
    // later.
    QCOMPARE(world.option.speed(), 0);
    // Meanwhile a halt is taken, and what does not depend on the load is answered.
    QCOMPARE(world.remote.http("GET", "/halt").status, 200);
    // The answer alone would not prove that the halt took effect, so the shared state is looked at
    // too.
    QVERIFY(world.remote.active.isHalting());
    QCOMPARE(world.remote.http("GET", "/query/about").status, 200);
    QCOMPARE(world.remote.http("GET", "/query/property/config").status, 200);

    world.initializer.openUi();
    const HttpAnswer loaded = world.remote.http(method, path, body);
    // Puts the body into the failure message, which tells why a status was not the expected one.
    QVERIFY2(loaded.status == loadedStatus, loaded.body.constData());
    // The full snapshot has a TrayA section; the other routes answer in shapes of their own, so
    // they are judged by status and speed alone.
    if (loaded.status == 200 &&
        (path == QLatin1String("/property") || path == QLatin1String("/query/property")))
        QCOMPARE(loaded.json().value("TrayA").toObject().value("Cell0").toObject().value("ord").toArray(),
                 QJsonDocument::fromJson("[3, 4, 0]").array());
    QCOMPARE(world.option.speed(), speedAfter);

    // Once closed, the components have let their parts' records go.
    world.initializer.uninitUi();
    // Closed gives the same status as not loaded but another text, so a client can tell waiting
    // from the end.
    const HttpAnswer closed = world.remote.http(method, path, body);
    QCOMPARE(closed.status, 503);
    QCOMPARE(closed.json(), obj(R"({"error":"machine closed"})"));
}

void TstPropertyRoutes::partIdsAgainstTheRecords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("misfit");
    QTest::addColumn<QStringList>("read");
    // Nozzle0 holds 5, D1's second socket 7, TrayM's third pocket 9; parcel 11 is on no
    // holder; Nozzle1 holds 40, whose record is gone already.
    const QStringList all{"Nozzle0", "Nozzle1", "D1", "TrayM", "dataParcelsModel"};
    // The read column lists the sections the check needs from the machine. A body that names
    // neither a part nor the records needs none, and the list is empty.
    QTest::newRow("options only") << QByteArray(R"({"option":{"speed":1}})") << QString() << QStringList();
    QTest::newRow("place of a nozzle")
        << QByteArray(R"({"Nozzle0":{"ordX":5}})") << QString() << QStringList();
    // -2 stands for free, -1 for unavailable and 0 for no record; none of them names a part, so no
    // parcel is looked for.
    QTest::newRow("free, unavailable, no record")
        << QByteArray(R"({"Nozzle0":{"payloadId":-2},"D1":{"Sockets":[{"payloadId":-1},{"payloadId":0}]}})")
        << QString() << all;
    QTest::newRow("part moved to a pocket")
        << QByteArray(R"({"Nozzle0":{"payloadId":-2},"TrayM":{"cells":[0,5,9]}})") << QString() << all;
    // A recorded part may be put somewhere although it stands nowhere at present.
    QTest::newRow("record on no holder") << QByteArray(R"({"Nozzle0":{"payloadId":11}})") << QString() << all;
    QTest::newRow("unknown id") << QByteArray(R"({"TrayM":{"cells":[0,12,9]}})")
                                << "bad part (TrayM.cells.1): 12 names no parcel" << all;
    // A tray's pocket can be written in the cells list or as an entry of its own; the ids of both
    // are checked, and the message names the form that was used.
    QTest::newRow("unknown id in a pocket's entry")
        << QByteArray(R"({"TrayM":{"Cell0":{"payloadId":12}}})")
        << "bad part (TrayM.Cell0.payloadId): 12 names no parcel" << all;
    // The list in the body counts as the records: 12 is found there. Part 5 is missing from it,
    // but Nozzle0, which held 5, takes 12 in the same body, so no holder is left without a record.
    QTest::newRow("brought by the same body")
        << QByteArray(R"({"Nozzle0":{"payloadId":12},)"
                      R"("dataParcelsModel":{"parcels":[{"parcel_id":7},{"parcel_id":9},{"parcel_id":12}]}})")
        << QString() << all;
    // The other direction: the machine has a record of 11, but the posted list replaces it and 11
    // is not on it.
    QTest::newRow("record the body leaves out")
        << QByteArray(R"({"Nozzle0":{"payloadId":11},)"
                      R"("dataParcelsModel":{"parcels":[{"parcel_id":5},{"parcel_id":7},{"parcel_id":9}]}})")
        << "bad part (Nozzle0.payloadId): 11 names no parcel" << all;
    // The second entry turns 7 into 8 while D1 still holds 7. The message names that entry and the
    // holder; in the next row, where a record is simply missing, it names the list as a whole.
    QTest::newRow("renumbered")
        << QByteArray(R"({"dataParcelsModel":{"parcels":[{"parcel_id":5},{"parcel_id":8},{"parcel_id":9},)"
                      R"({"parcel_id":11}]}})")
        << "bad part (dataParcelsModel.parcels.1.parcel_id): 7 held at D1.Sockets.1.payloadId would have no "
           "parcel"
        << all;
    QTest::newRow("left out")
        << QByteArray(
               R"({"dataParcelsModel":{"parcels":[{"parcel_id":5},{"parcel_id":7},{"parcel_id":11}]}})")
        << "bad part (dataParcelsModel.parcels): 9 held at TrayM.cells.2 would have no parcel" << all;
    // What the machine holds already without its record is its own state, answered and
    // taken back; a change to it is checked.
    QTest::newRow("held without record, unchanged")
        << QByteArray(R"({"Nozzle1":{"payloadId":40}})") << QString() << all;
    // Nozzle1 may keep 40 without a record, but 41 is a new claim and needs one.
    QTest::newRow("held without record, changed")
        << QByteArray(R"({"Nozzle1":{"payloadId":41}})") << "bad part (Nozzle1.payloadId): 41 names no parcel"
        << all;
}

namespace {

// Nozzle0 holds 5, D1's second socket 7, TrayM's third pocket 9 and ReelOut's Cell1 3;
// Nozzle1 holds 40, whose record is gone already. TubeOut has two mouths in use; its
// third, out of use, holds 11.
const char *const heldParts = R"({"Nozzle0":{"payloadId":5,"ordX":1},"Nozzle1":{"payloadId":40},)"
                              R"("D1":{"Sockets":[{"payloadId":-2},{"payloadId":7}]},)"
                              R"("TrayM":{"cells":[0,-2,9],"Cell0":{"payloadId":0}},)"
                              R"("ReelOut":{"Cell0":{"payloadId":-2},"Cell1":{"payloadId":3}},)"
                              R"("TubeOut":{"cellNo":2,"Cell0":{"payloadId":-2},"Cell1":{"payloadId":-2},)"
                              R"("tubes":[{"count":0,"cap":5},{"count":0,"cap":5}]},)"
                              R"("dataParcelsModel":{"parcels":[{"parcel_id":3},{"parcel_id":5},)"
                              R"({"parcel_id":7},{"parcel_id":9},{"parcel_id":11}],"nextId":12}})";

// Where that machine holds parts, written out here as the check must find them.
SnapshotParts::Holders heldPlaces()
{
    // TrayM stands in the last two lists: once as a medium and once as a tray, whose parts come in
    // a cells list.
    return {{"Nozzle0", "Nozzle1"}, {"D1"}, {"TrayM", "ReelOut", "TubeOut"}, {"TrayM"}};
}

// The media of that machine before and after body, its tubes out of use as they stand.
MediaCopy::Copy copyOf(const QJsonObject &body, const QJsonObject &current,
                       const SnapshotParts::Holders &where)
{
    // The JSON of a tube medium covers the mouths and tubes in use, so what stands in the others
    // is handed over apart.
    MediaCopy::Unseen unseen;
    // Entries by mouth, from 0: part 11 is in the third. With two mouths in use it counts as a
    // holder only when a body raises cellNo to 3.
    unseen.mouths.insert("TubeOut", {-2, -2, 11, -2, -2, -2, -2, -2});
    unseen.tubes.insert("TubeOut", QList<MediaCopy::Fill>(8, MediaCopy::Fill{0, 5}));
    return MediaCopy::make(
        body, current, {where.media, where.trays, {"TubeOut"}, {"ReelOut"}, {"TubeOut", "ReelOut"}}, unseen);
}

} // namespace

void TstPropertyRoutes::partIdsAgainstTheRecords()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, misfit);
    QFETCH(QStringList, read);
    // A smaller machine than in heldParts, without the reel and tube outputs, as the rows of this
    // test touch neither.
    const QJsonObject current = obj(R"({"Nozzle0":{"payloadId":5,"ordX":1},"Nozzle1":{"payloadId":40},)"
                                    R"("D1":{"Sockets":[{"payloadId":-2},{"payloadId":7}]},)"
                                    R"("TrayM":{"cells":[0,-2,9],"Cell0":{"payloadId":0}},)"
                                    R"("dataParcelsModel":{"parcels":[{"parcel_id":5},{"parcel_id":7},)"
                                    R"({"parcel_id":9},{"parcel_id":11}],"nextId":12}})");
    const QJsonObject snapshot = QJsonDocument::fromJson(body).object();
    const SnapshotParts::Holders where{{"Nozzle0", "Nozzle1"}, {"D1"}, {"TrayM"}, {"TrayM"}};
    // Given the body and the names of all sections, this tells which sections of the machine have
    // to be read. The rows expect nothing or the five that hold parts or records; option, head and
    // job are offered but not picked.
    QCOMPARE(SnapshotParts::sectionsToRead(
                 snapshot, {"option", "Nozzle0", "Nozzle1", "D1", "TrayM", "head", "job", "dataParcelsModel"},
                 where),
             read);
    QCOMPARE(SnapshotParts::firstStrayPart(snapshot, current, where, copyOf(snapshot, current, where)),
             misfit);
}

void TstPropertyRoutes::onePlacePerPart_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("refusal");
    // Part 5 leaves the nozzle and enters the socket in one body; the places are judged on the
    // result, so it is not seen twice.
    QTest::newRow("moved, its old place freed")
        << QByteArray(R"({"Nozzle0":{"payloadId":-2},"D1":{"Sockets":[{"payloadId":5},{"payloadId":7}]}})")
        << QString();
    // The same three ids that name no part, each in several places at once.
    QTest::newRow("no part, free and unavailable repeat")
        << QByteArray(R"({"Nozzle0":{"payloadId":-2},"Nozzle1":{"payloadId":-2},)"
                      R"("D1":{"Sockets":[{"payloadId":-1},{"payloadId":-1}]},"TrayM":{"cells":[0,0,0]}})")
        << QString();
    // Also takes Nozzle1's 40 without a record, since nothing changes.
    QTest::newRow("the machine's own state taken back") << QByteArray(heldParts) << QString();
    // The message names the place in the body first and the place on the machine second.
    QTest::newRow("against the machine: a nozzle")
        << QByteArray(R"({"Nozzle1":{"payloadId":9}})")
        << "bad part (Nozzle1.payloadId, TrayM.cells.2): 9 would stand in two places";
    QTest::newRow("against the machine: a tray's cells")
        << QByteArray(R"({"TrayM":{"cells":[0,7,9]}})")
        << "bad part (TrayM.cells.1, D1.Sockets.1.payloadId): 7 would stand in two places";
    QTest::newRow("against the machine: a reel's pocket")
        << QByteArray(R"({"ReelOut":{"Cell0":{"payloadId":5}}})")
        << "bad part (ReelOut.Cell0.payloadId, Nozzle0.payloadId): 5 would stand in two places";
    // Raising cellNo from 2 to 3 brings the third mouth into use with the 11 it holds, which the
    // nozzle claims in the same body.
    QTest::newRow("against a mouth the body takes into use")
        << QByteArray(R"({"Nozzle1":{"payloadId":11},"TubeOut":{"cellNo":3}})")
        << "bad part (Nozzle1.payloadId, TubeOut.Cell2.payloadId): 11 would stand in two places";
    // The same claim without the change of cellNo passes: a part in a mouth out of use does not
    // stand in the way.
    QTest::newRow("a mouth out of use") << QByteArray(R"({"Nozzle1":{"payloadId":11}})") << QString();
    QTest::newRow("within the body")
        << QByteArray(R"({"Nozzle0":{"payloadId":11},"D1":{"Sockets":[{"payloadId":11},{"payloadId":7}]}})")
        << "bad part (D1.Sockets.0.payloadId, Nozzle0.payloadId): 11 would stand in two places";
}

// A post that would leave one part id in two places is refused naming both, whether the
// second is in the body or on the machine; ids that name no part repeat freely.
void TstPropertyRoutes::onePlacePerPart()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);
    const QJsonObject snapshot = QJsonDocument::fromJson(body).object();
    const MediaCopy::Copy copy = copyOf(snapshot, obj(heldParts), heldPlaces());
    // The media check finds nothing in these rows, so a refusal below comes from the repeated
    // part.
    QCOMPARE(copy.refusal, QString());
    QCOMPARE(SnapshotParts::firstRepeatedPart(snapshot, obj(heldParts), heldPlaces(), copy), refusal);
    // The parts all have records where one is needed, so the doubled place is the sole objection.
    QCOMPARE(SnapshotParts::firstStrayPart(snapshot, obj(heldParts), heldPlaces(), copy), QString());
}

void TstPropertyRoutes::pocketPartsWholeOrNotAtAll_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("where");
    // The layout PocketWorld starts with; a refused row expects exactly this again.
    const QString before = "1@TrayM::0:0 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1";
    // The cells list frees the first pocket and the reel pocket takes part 1 in the same body, so
    // the part moves in one step.
    QTest::newRow("tray's part into a reel pocket")
        << QByteArray(R"({"TrayM":{"cells":[-2,2,-2,-2]},"ReelOut":{"Cell1":{"payloadId":1}}})") << 200
        << QString() << "1@ReelOut::Cell1 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1";
    QTest::newRow("tray's part into a tube mouth")
        << QByteArray(R"({"TrayM":{"cells":[1,-2,-2,-2]},"TubeOut":{"Cell3":{"payloadId":2}}})") << 200
        << QString() << "1@TrayM::0:0 2@TubeOut::Cell3 3@ReelOut::Cell0 4@TubeOut::Cell1";
    // The body does not free the reel pocket, so part 3 would be in both.
    QTest::newRow("reel pocket's part posted to a tube mouth")
        << QByteArray(R"({"TubeOut":{"Cell0":{"payloadId":3}}})") << 400
        << "bad part (TubeOut.Cell0.payloadId, ReelOut.Cell0.payloadId): 3 would stand in two places"
        << before;
    QTest::newRow("tube mouth's part posted to the tray")
        << QByteArray(R"({"TrayM":{"cells":[1,2,4,-2]}})") << 400
        << "bad part (TrayM.cells.2, TubeOut.Cell1.payloadId): 4 would stand in two places" << before;
    QTest::newRow("part of no record into a reel pocket")
        << QByteArray(R"({"ReelOut":{"Cell2":{"payloadId":99}}})") << 400
        << "bad part (ReelOut.Cell2.payloadId): 99 names no parcel" << before;
    // A new size without a cells list leaves the tray's pockets empty, so both its parts are
    // named.
    QTest::newRow("tray made smaller than its parts")
        << QByteArray(R"({"TrayM":{"RowsAndColumns":[1,1]}})") << 400
        << "bad part (TrayM.RowsAndColumns): 1, 2 would be dropped" << before;
    // Even the size the tray has already counts as a new shape: without a map its parts would go.
    QTest::newRow("tray given its own size, no map")
        << QByteArray(R"({"TrayM":{"RowsAndColumns":[2,2]}})") << 400
        << "bad part (TrayM.RowsAndColumns): 1, 2 would be dropped" << before;
    // Part 2 has found a place in the reel output, so part 1 is the one still dropped.
    QTest::newRow("tray made smaller, a part put elsewhere")
        << QByteArray(R"({"TrayM":{"RowsAndColumns":[1,1]},"ReelOut":{"Cell3":{"payloadId":2}}})") << 400
        << "bad part (TrayM.RowsAndColumns): 1 would be dropped" << before;
    // Accepted, because the single pocket left takes 2 through the map and the reel takes 1.
    QTest::newRow("tray made smaller, every part put elsewhere")
        << QByteArray(R"({"TrayM":{"RowsAndColumns":[1,1],"cells":[2]},"ReelOut":{"Cell3":{"payloadId":1}}})")
        << 200 << QString() << "1@ReelOut::Cell3 2@TrayM::0:0 3@ReelOut::Cell0 4@TubeOut::Cell1";
}

// A reel's or a tube's pocket takes the part a post gives it and shows it on GET; a post
// that would leave a part in two places, name no record or drop a tray's parts applies
// nothing. Every part stands where the records can find it.
void TstPropertyRoutes::pocketPartsWholeOrNotAtAll()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, where);
    PocketWorld world;
    const QString before = world.where();
    // Fixes the starting layout, so a changed PocketWorld fails here and not in some row's result.
    QCOMPARE(before, "1@TrayM::0:0 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1");
    const QSize size = world.media.m.traySize();
    const HttpAnswer answer = world.remote.http("POST", "/property", body);
    QCOMPARE(answer.status, status);
    if (!error.isEmpty())
        QCOMPARE(answer.json().value("error").toString(), error);
    QCOMPARE(world.where(), where);
    // Compared for refusals alone, since an accepted row may shrink the tray.
    if (status != 200)
        QCOMPARE(world.media.m.traySize(), size);
    // What a line controller reads is what the pockets hold.
    const QJsonObject shown = world.remote.http("GET", "/property").json();
    // Goes through both outputs pocket by pocket, free and unavailable ones included, so an id
    // that the answer leaves out is noticed as well.
    for (Io *io : {static_cast<Io *>(&world.reelOut), static_cast<Io *>(&world.tubeOut)})
        for (const Cell *cell : io->ioCells())
            QCOMPARE(
                shown.value(io->ioTag()).toObject().value(cell->cellShortTag()).toObject().value("payloadId"),
                QJsonValue(cell->payloadId()));
}

void TstPropertyRoutes::shapeAndPocketEditsKeepWhatARunKeeps_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("fills");
    const QString parts = "1@TrayM::0:0 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1";
    const QString counts = "TubeOut 3,1,2,1 ReelOut 1";
    // Shared end of the messages about held pockets.
    const QString held = "stays held until it is released or its medium is reset";
    // Tubes taken out of use: a held mouth, parts counted in a tube, a part in a mouth.
    QTest::newRow("fewer tubes than a held mouth")
        << QByteArray(R"({"TubeOut":{"cellNo":2}})")
        << "bad held pocket (TubeOut.cellNo): TubeOut::Cell2 " + held << parts << counts;
    // With three mouths the held one stays in use, so the objection is the count: the fourth tube
    // holds 1 part with none standing in its mouth.
    QTest::newRow("fewer tubes than the tubes holding parts")
        << QByteArray(R"({"TubeOut":{"cellNo":3}})")
        << "bad count (TubeOut.cellNo): TubeOut::Tube3 would leave 1 part uncounted" << parts << counts;
    // One mouth would take away part 4, the held mouth and counted tubes together; the part is
    // named. In the row with two mouths, where no part is lost, the held pocket comes before the
    // counts.
    QTest::newRow("fewer tubes than a part in a mouth")
        << QByteArray(R"({"TubeOut":{"cellNo":1}})") << "bad part (TubeOut.cellNo): 4 would be dropped"
        << parts << counts;
    QTest::newRow("a number of pockets the reel output does not take")
        << QByteArray(R"({"ReelOut":{"cellNo":1}})") << "unknown key (ReelOut.cellNo)" << parts << counts;
    // A tray given a full map of a size: the parts it leaves out are dropped all the same.
    QTest::newRow("tray resized with a full map that drops its parts")
        << QByteArray(R"({"TrayM":{"RowsAndColumns":[2,2],"cells":[-2,-2,-2,-2]}})")
        << "bad part (TrayM.cells.0): 1 would be dropped" << parts << counts;
    // One row of three pockets: part 2 goes to 0:0 and part 1 to 0:2, so a new shape is fine when
    // its map keeps both.
    QTest::newRow("tray resized with a full map that keeps its parts")
        << QByteArray(R"({"TrayM":{"RowsAndColumns":[1,3],"cells":[2,-2,1]}})") << QString()
        << "1@TrayM::0:2 2@TrayM::0:0 3@ReelOut::Cell0 4@TubeOut::Cell1" << counts;
    // A held pocket stays held until it is released or its medium reset.
    QTest::newRow("held pocket freed by a part id")
        << QByteArray(R"({"ReelOut":{"Cell2":{"payloadId":-2}}})")
        << "bad held pocket (ReelOut.Cell2.payloadId): ReelOut::Cell2 " + held << parts << counts;
    // The part is freed from the tray correctly; the held mouth is the one reason to refuse.
    QTest::newRow("held pocket filled")
        << QByteArray(R"({"TrayM":{"cells":[-2,2,-2,-2]},"TubeOut":{"Cell2":{"payloadId":1}}})")
        << "bad held pocket (TubeOut.Cell2.payloadId): TubeOut::Cell2 " + held << parts << counts;
    // The list replaces the marks as a whole, so leaving ReelOut's pocket out of it would release
    // that pocket.
    QTest::newRow("held marks of an older backup")
        << QByteArray(R"({"dataParcelsModel":{"heldPockets":["TubeOut::Cell2"]}})")
        << "bad held pocket (dataParcelsModel.heldPockets): ReelOut::Cell2 " + held << parts << counts;
    // The third mark points at a free pocket; the index in the message is that of the posted list.
    QTest::newRow("a held mark for a pocket that is not unavailable")
        << QByteArray(
               R"({"dataParcelsModel":{"heldPockets":["TubeOut::Cell2","ReelOut::Cell2","ReelOut::Cell1"]}})")
        << "bad held pocket (dataParcelsModel.heldPockets.2): ReelOut::Cell1 is no unavailable pocket in use"
        << parts << counts;
    // A part posted into an output counts into it, as a place does; one taken out, out.
    QTest::newRow("part posted into a tube mouth")
        << QByteArray(R"({"TrayM":{"cells":[-2,2,-2,-2]},"TubeOut":{"Cell3":{"payloadId":1}}})") << QString()
        << "1@TubeOut::Cell3 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1"
        << "TubeOut 3,1,2,2 ReelOut 1";
    // The reel goes from 1 to 2 of its 5 without the body naming a count.
    QTest::newRow("part posted into a reel pocket")
        << QByteArray(R"({"TrayM":{"cells":[-2,2,-2,-2]},"ReelOut":{"Cell1":{"payloadId":1}}})") << QString()
        << "1@ReelOut::Cell1 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1"
        << "TubeOut 3,1,2,1 ReelOut 2";
    // Part 4 goes to the tray's 1:0, and the count of the second tube drops from 1 to 0.
    QTest::newRow("part taken out of a tube mouth")
        << QByteArray(R"({"TrayM":{"cells":[1,2,4,-2]},"TubeOut":{"Cell1":{"payloadId":-2}}})") << QString()
        << "1@TrayM::0:0 2@TrayM::0:1 3@ReelOut::Cell0 4@TrayM::1:0"
        << "TubeOut 3,0,2,1 ReelOut 1";
    // The part adds one to a count of 3 in a tube that takes 3.
    QTest::newRow("part posted into a full tube")
        << QByteArray(R"({"TrayM":{"cells":[-2,2,-2,-2]},"TubeOut":{"Cell0":{"payloadId":1}}})")
        << "bad count (TubeOut.Cell0.payloadId): TubeOut::Tube0 would hold 4 of 3" << parts << counts;
    // A posted count is taken as the result: the fourth tube ends at 3, and not at 1 + 1 = 2 nor
    // at 3 + 1 = 4.
    QTest::newRow("counts posted with the part they count")
        << QByteArray(
               R"({"TrayM":{"cells":[-2,2,-2,-2]},"TubeOut":{"Cell3":{"payloadId":1},)"
               R"("tubes":[{"count":3,"cap":3},{"count":1,"cap":3},{"count":2,"cap":3},{"count":3,"cap":3}]}})")
        << QString() << "1@TubeOut::Cell3 2@TrayM::0:1 3@ReelOut::Cell0 4@TubeOut::Cell1"
        << "TubeOut 3,1,2,3 ReelOut 1";
    // Part 4 stands in the second mouth, so the count of that tube cannot go below 1.
    QTest::newRow("count below the part standing in its mouth")
        << QByteArray(R"({"TubeOut":{"tubes":[{"count":3,"cap":3},{"count":0,"cap":3}]}})")
        << "bad count (TubeOut.tubes.1.count): TubeOut::Tube1 counts 0 with 1 part standing in its pocket"
        << parts << counts;
    // The capacity has to cover the fullest tube, which holds 3; hence the lower bound in the
    // message.
    QTest::newRow("capacity below a count")
        << QByteArray(R"({"TubeOut":{"ioCap":1}})")
        << "bad count (TubeOut.ioCap): TubeOut::Tube0 would hold 3 of 1; its capacity is at least 3" << parts
        << counts;
    // A tube's or reel's own capacity above its medium's: the window shows and sets the
    // medium's alone.
    QTest::newRow("a tube's capacity above the feeder's")
        << QByteArray(R"({"TubeOut":{"tubes":[{"count":3,"cap":4},{"count":1,"cap":3}]}})")
        << "bad count (TubeOut.tubes.0.cap): 4 is more than the capacity of TubeOut (ioCap 3)" << parts
        << counts;
    QTest::newRow("the reel's capacity above its medium's")
        << QByteArray(R"({"ReelOut":{"reels":[{"idx":0,"count":1,"cap":150}]}})")
        << "bad count (ReelOut.reels.0.cap): 150 is more than the capacity of ReelOut (ioCap 5)" << parts
        << counts;
    // The posted ioCap of 6 is the bound for the capacities in the same body, so 6 and 5 fit
    // although the old bound was 3.
    QTest::newRow("a tube's capacity raised with the feeder's")
        << QByteArray(R"({"TubeOut":{"ioCap":6,"tubes":[{"count":3,"cap":6},{"count":1,"cap":5}]}})")
        << QString() << parts << counts;
    // A tube may take less than its medium: 2 is below 3 and still covers its count of 1.
    QTest::newRow("a tube's capacity lowered below the feeder's")
        << QByteArray(R"({"TubeOut":{"tubes":[{"count":3,"cap":3},{"count":1,"cap":2}]}})") << QString()
        << parts << counts;
    // Entries that would do nothing.
    QTest::newRow("pocket given a number, not its entry")
        << QByteArray(R"({"ReelOut":{"Cell1":7}})")
        << R"(bad shape (ReelOut.Cell1): an object)" << parts << counts;
    // Refused even though -2 would only free the pocket.
    QTest::newRow("no such mouth") << QByteArray(R"({"TubeOut":{"Cell9":{"payloadId":-2}}})")
                                   << "bad pocket (TubeOut.Cell9): no such pocket in use" << parts << counts;
    // Four tubes are in use, so the fifth entry, index 4, belongs to none of them.
    QTest::newRow("a tube out of use counted")
        << QByteArray(R"({"TubeOut":{"cellNo":4,"tubes":[{"count":3,"cap":3},{"count":1,"cap":3},)"
                      R"({"count":2,"cap":3},{"count":1,"cap":3},{"count":1,"cap":3}]}})")
        << "bad count (TubeOut.tubes.4): no such tube in use" << parts << counts;
}

// A change of a medium's shape or pockets from outside is applied whole only when every
// recorded part stays in one holder, every held pocket stays held and every output counts
// the parts standing in it within its capacity; else 400 names the key and nothing is
// applied, the snapshot as it was.
void TstPropertyRoutes::shapeAndPocketEditsKeepWhatARunKeeps()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, where);
    QFETCH(QString, fills);
    PocketWorld world;
    // Kept to be compared after the post: accepted and refused rows alike have to leave the marks
    // as they were.
    const QStringList held = world.held();
    QCOMPARE(held, QStringList({"ReelOut::Cell2", "TubeOut::Cell2"}));
    QCOMPARE(world.fills(), "TubeOut 3,1,2,1 ReelOut 1");
    QJsonObject before = world.remote.http("GET", "/property").json();
    const HttpAnswer answer = world.remote.http("POST", "/property", body);
    // The error text comes before the status, so a failing row shows the reason and not just a
    // number.
    QCOMPARE(answer.json().value("error").toString(), error);
    QCOMPARE(answer.status, error.isEmpty() ? 200 : 400);
    QCOMPARE(world.where(), where);
    QCOMPARE(world.fills(), fills);
    QCOMPARE(world.held(), held);
    // No row changes the number of mouths: those that try are refused.
    QCOMPARE(world.tubeOut.cellNo(), 4);
    // The checks above look at places, counts and marks; after a refusal the whole snapshot is
    // compared too, without its time.
    if (!error.isEmpty()) {
        QJsonObject after = world.remote.http("GET", "/property").json();
        before.remove("~");
        after.remove("~");
        QCOMPARE(after, before);
    }
}

// A tube feeder takes a tube out of use only with its mouth empty, whatever else the body
// does with the part: the feeder would refuse the number of tubes once the body's other
// sections had placed the part elsewhere, leaving it in two places.
void TstPropertyRoutes::mouthTakenOutOfUseKeepsItsPart()
{
    PocketWorld world;
    // Declared after the world, so it is taken out of the registry first.
    TwoTubeInput input;
    TubeIn &tubeIn = input.tubeIn;
    // The part of a pick cut short, back in the mouth it came from.
    const int part = world.media.addParcel();
    // Puts the part into the second mouth, the one that cellNo 1 takes out of use.
    tubeIn.cell(1)->setPayloadId(part);
    const QString before = world.where();
    // The body does give the part a new place in the tray, but it does not empty the mouth, and
    // that is what the refusal is about.
    const QByteArray body =
        QStringLiteral(R"({"TrayM":{"cells":[1,2,%1,-2]},"TubeIn":{"cellNo":1}})").arg(part).toUtf8();
    const HttpAnswer answer = world.remote.http("POST", "/property", body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json().value("error").toString(),
             QStringLiteral("bad part (TubeIn.cellNo): %1 would be dropped").arg(part));
    QCOMPARE(tubeIn.cellNo(), 2);
    QCOMPARE(world.where(), before);
    // Emptied first, the tube leaves use.
    QCOMPARE(
        world.remote
            .http("POST", "/property",
                  QStringLiteral(R"({"TrayM":{"cells":[1,2,%1,-2]},"TubeIn":{"Cell1":{"payloadId":-2}}})")
                      .arg(part)
                      .toUtf8())
            .status,
        200);
    // Needs a post of its own: the one before moved the part and emptied the mouth, so now nothing
    // would be dropped.
    QCOMPARE(world.remote.http("POST", "/property", R"({"TubeIn":{"cellNo":1}})").status, 200);
    QCOMPARE(tubeIn.cellNo(), 1);
}

// A tube input's capacity lowered below the count a tube out of use keeps: that tube keeps
// no more than it, so taking it back into use, or lowering the capacity further, is not
// refused for blanks the tube cannot hold.
void TstPropertyRoutes::inputCapacityReachesTubesOutOfUse()
{
    PocketWorld world;
    TwoTubeInput input;
    TubeIn &tubeIn = input.tubeIn;
    // Gives an empty text for success and the error otherwise, so a failing comparison prints the
    // reason.
    const auto post = [&world](const char *body) {
        const HttpAnswer answer = world.remote.http("POST", "/property", body);
        return answer.status == 200 ? QString() : answer.json().value("error").toString();
    };
    // Fills both tubes while they are in use; the second holds 100 blanks.
    QCOMPARE(post(R"({"TubeIn":{"tubes":[{"count":3,"cap":100},{"count":100,"cap":100}]}})"), QString());
    // From here the second tube is out of use and keeps its 100.
    QCOMPARE(post(R"({"TubeIn":{"cellNo":1}})"), QString());
    // The tube in use holds 3 and fits; the 100 of the other is cut to 5 along with the capacity.
    QCOMPARE(post(R"({"TubeIn":{"ioCap":5}})"), QString());
    QCOMPARE(tubeIn.tube(1)->count(), 5);
    // Would be refused if the tube out of use still counted more than it can hold; its 5 becomes
    // 4.
    QCOMPARE(post(R"({"TubeIn":{"ioCap":4}})"), QString());
    // Brings the second tube back with 4 of 4. The first has kept its 3 throughout.
    QCOMPARE(post(R"({"TubeIn":{"cellNo":2}})"), QString());
    QCOMPARE(tubeIn.tube(1)->count(), 4);
    QCOMPARE(tubeIn.tube(0)->count(), 3);
}

void TstPropertyRoutes::useOfTheCapacitySwitchedLeavesNoPartUncounted_data()
{
    // Posts one after the other, each "status body" or "status body => error".
    QTest::addColumn<QStringList>("posts");
    // The outputs' counts once all posts of the row are through.
    QTest::addColumn<QString>("fills");
    const QString off = R"({"TubeOut":{"useCap":false}})";
    const QString on = R"({"TubeOut":{"useCap":true}})";
    // Switching the tracking off does not lift the limit: 3 + 1 is still 4 of 3.
    QTest::newRow("a part posted into a full tube while not tracked")
        << QStringList{"200 " + off,
                       R"(400 {"TrayM":{"cells":[-2,2,-2,-2]},"TubeOut":{"Cell0":{"payloadId":1}}})"
                       " => bad count (TubeOut.Cell0.payloadId): TubeOut::Tube0 would hold 4 of 3",
                       "200 " + on}
        << "TubeOut 3,1,2,1 ReelOut 1";
    // The part is counted while the tracking is off, so the fourth tube stands at 2 when it is
    // switched on again.
    QTest::newRow("a part posted while not tracked is counted")
        << QStringList{"200 " + off, R"(200 {"TrayM":{"cells":[-2,2,-2,-2]},"TubeOut":{"Cell3":{"payloadId":1}}})",
                       "200 " + on}
        << "TubeOut 3,1,2,2 ReelOut 1";
    QTest::newRow("the reel output alike")
        << QStringList{R"(200 {"ReelOut":{"useCap":false}})",
                       R"(200 {"TrayM":{"cells":[-2,2,-2,-2]},"ReelOut":{"Cell1":{"payloadId":1}}})",
                       R"(200 {"ReelOut":{"useCap":true}})"}
        << "TubeOut 3,1,2,1 ReelOut 2";
    // With the tracking off, a count of 0 is taken although part 4 stands in that mouth; the
    // objection comes when the tracking is switched on. The posts are separate, so the accepted
    // count stays and the result reads 3,0,2,1.
    QTest::newRow("tracking switched on over a count below its standing part")
        << QStringList{"200 " + off, R"(200 {"TubeOut":{"tubes":[{"count":3,"cap":3},{"count":0,"cap":3}]}})",
                       "400 " + on +
                           " => bad count (TubeOut.useCap): TubeOut::Tube1 counts 0 with 1 part standing in its "
                           "pocket"}
        << "TubeOut 3,0,2,1 ReelOut 1";
    // The fullest tube holds 3, so a capacity of 2 is refused even while it is not tracked.
    QTest::newRow("a capacity lowered with the tracking off")
        << QStringList{"200 " + off, R"(400 {"TubeOut":{"ioCap":2}})"
                                     " => bad count (TubeOut.ioCap): TubeOut::Tube0 would hold 3 of 2; its "
                                     "capacity is at least 3"}
        << "TubeOut 3,1,2,1 ReelOut 1";
    // A tray always tracks its capacity: the key is taken and changes nothing.
    QTest::newRow("a tray's tracking") << QStringList{R"(200 {"TrayM":{"useCap":false}})"}
                                       << "TubeOut 3,1,2,1 ReelOut 1";
}

// Every count of a medium a post touches is judged on the result, whichever key changed
// it: switching the tracking of the capacity off and on again leaves no part standing in
// an output uncounted, and none beyond its capacity.
void TstPropertyRoutes::useOfTheCapacitySwitchedLeavesNoPartUncounted()
{
    QFETCH(QStringList, posts);
    QFETCH(QString, fills);
    PocketWorld world;
    for (const QString &post : posts) {
        // A post starts with three digits and a space, so the body begins at the fifth character.
        const int status = post.left(3).toInt();
        const QString rest = post.mid(4);
        const QString body = rest.section(QStringLiteral(" => "), 0, 0);
        // Takes what follows the separator; a post without one gives an empty text, which equals
        // the missing error of an accepted answer.
        const QString error = rest.section(QStringLiteral(" => "), 1);
        // The posts go to one world in turn, so a later one meets what the earlier ones left.
        const HttpAnswer answer = world.remote.http("POST", "/property", body.toUtf8());
        QCOMPARE(answer.json().value("error").toString(), error);
        QCOMPARE(answer.status, status);
    }
    QCOMPARE(world.fills(), fills);
    // Holds for each row, and the one that tries to switch the tray's tracking off makes it worth
    // asking.
    QVERIFY(world.media.m.useCap());
    QCOMPARE(world.remote.http("GET", "/property").json().value("TrayM").toObject().value("useCap"), QJsonValue(true));
}

// Supplies main(), which creates the application object and runs the slots. The include after it
// brings in the meta-object code, which a Q_OBJECT class defined in a .cpp file needs in order to
// link.
QTEST_MAIN(TstPropertyRoutes)
#include "tst_property_routes.moc"
