/*
 * Checks the media as a group and one by one: which medium gets which role from the options, the
 * lists built from types and roles, exchange and session handling, the stored JSON forms, and the
 * rules on sharing a medium between roles. Roles do not follow the options by themselves: a test
 * sets the options in a MediaWorld and then calls newIo on the media that should read them.
 * TestMedium counts its waits and resets, so tests can see which steps ran. Tests with many cases
 * take their rows from the matching _data slot.
 */
#include "media/Io.h"

#include "MediaWorld.h"
#include "media/Conv.h"
#include "media/MediaRoles.h"
#include "media/MediaTypes.h"
#include "media/Parcel.h"
#include "records/RecordsTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds the list type that the list functions return, since QCOMPARE needs the same type on both
// sides and the tests hold TestMedium pointers.
QList<Io *> media(std::initializer_list<TestMedium *> list)
{
    return QList<Io *>(list.begin(), list.end());
}

// Text that does not parse gives an empty object, so a typing slip in an expected value shows up
// as a failed comparison.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TstIo : public QObject {
    Q_OBJECT

private slots:
    void rolesFromDefaultOptions();
    void roleMoveAnnouncesBothMedia();
    void listsByType_data();
    void listsByType();
    void currentListsFollowCurrentTray();
    void anglesCompareFuzzily();
    void exchangeWithCapacityTracking();
    void exchangeWithoutCapacityTrackingResets();
    void sessionBeginCompletesExchange();
    void snapshotOfCell();
    void snapshotRoundTrip();
    void loadsTolerateWrongTypes_data();
    void loadsTolerateWrongTypes();
    void closeTakesRegisteredPartsOnly();
    void cacheIsUsedReachesCells();
    void emptyTable();
    void convStoresOnChange();
    void qmlMayNotCreateMachineObjects_data();
    void qmlMayNotCreateMachineObjects();
    void rolePairs_data();
    void rolePairs();
    void wholeRoleSets_data();
    void wholeRoleSets();
};

void TstIo::rolesFromDefaultOptions()
{
    MediaWorld world;
    // newIo makes a medium read its roles from the options, so the role checks below depend on
    // this loop.
    for (Io *io : ioList())
        io->newIo();
    QVERIFY(world.trayM.isInput() && world.trayM.isOutput());
    QVERIFY(world.trayA.isAux() && !world.trayA.isInput() && !world.trayA.isOutput());
    QVERIFY(world.trayNG.isNg());
    // The hue tells the role: 0.8 for input and output together, 0.4 for auxiliary, 0.2 for
    // reject. A medium without a role is black, which is why the loop below compares the HSV value
    // with 0.
    QCOMPARE(world.trayM.ioColor(), QColor::fromHsvF(0.8f, 1.0f, 1.0f));
    QCOMPARE(world.trayA.ioColor(), QColor::fromHsvF(0.4f, 1.0f, 1.0f));
    QCOMPARE(world.trayNG.ioColor(), QColor::fromHsvF(0.2f, 1.0f, 1.0f));
    for (TestMedium *off : {&world.tubeIn, &world.tubeOut, &world.reelIn1, &world.reelIn2, &world.reelOut}) {
        QVERIFY(!off->isVisible());
        QVERIFY(!off->hasRole());
        QCOMPARE(off->ioColor().value(), 0);
    }
    QCOMPARE(ioInputList(), media({&world.trayM}));
    QCOMPARE(ioOutputList(), media({&world.trayM}));
    QCOMPARE(ioAuxList(), media({&world.trayA}));
    QCOMPARE(ioNgList(), media({&world.trayNG}));
    // TrayM counts as the current input though the test marks no tray as current; that mark
    // matters when two trays share the role, as in currentListsFollowCurrentTray.
    QCOMPARE(ioCurrentInputList(), media({&world.trayM}));
    // The order is fixed by the list, not by name or type number: TrayM comes before TrayA, and
    // the reels before the tubes. Other lists keep this order.
    QCOMPARE(ioList(), media({&world.trayM, &world.trayA, &world.trayNG, &world.reelIn1, &world.reelIn2,
                              &world.reelOut, &world.tubeIn, &world.tubeOut}));

    // Role colours without the default set-up.
    world.tubeIn.setIsInput(true);
    QCOMPARE(world.tubeIn.ioColor(), QColor::fromHsvF(1.0f, 1.0f, 1.0f));
    world.tubeOut.setIsOutput(true);
    world.tubeOut.setIsAux(true);
    // Output decides the colour when a medium is also auxiliary: the hue is 0.6, not the 0.4 that
    // TrayA shows as auxiliary alone.
    QCOMPARE(world.tubeOut.ioColor(), QColor::fromHsvF(0.6f, 1.0f, 1.0f));
}

void TstIo::roleMoveAnnouncesBothMedia()
{
    MediaWorld world;
    world.trayA.newIo();
    world.trayM.newIo();
    // The role moves in two steps: the option names the new medium here, then both media call
    // newIo, the old one to drop the role and the new one to take it. The spies attach between the
    // steps, so the first set-up is not counted.
    world.option.setIoAux(Io::IOTRAYM);
    QSignalSpy auxA(&world.trayA, &Io::isAuxChanged);
    QSignalSpy colourA(&world.trayA, &Io::ioColorChanged);
    QSignalSpy visibleA(&world.trayA, &Io::isVisibleChanged);
    QSignalSpy auxM(&world.trayM, &Io::isAuxChanged);
    QSignalSpy colourM(&world.trayM, &Io::ioColorChanged);
    QSignalSpy visibleM(&world.trayM, &Io::isVisibleChanged);
    world.trayA.newIo();
    world.trayM.newIo();
    QVERIFY(!world.trayA.isAux());
    QVERIFY(world.trayM.isAux());
    QCOMPARE(auxA.count(), 1);
    QCOMPARE(colourA.count(), 1);
    QCOMPARE(auxM.count(), 1);
    QCOMPARE(colourM.count(), 1);
    QCOMPARE(visibleA.count(), 1);
    // TrayM keeps its input and output roles throughout, and isVisibleChanged is still expected
    // once, sent along with the change of the auxiliary role.
    QCOMPARE(visibleM.count(), 1);

    // A value outside the types gives its role to no medium.
    world.option.setIoNg(42);
    world.trayNG.newIo();
    QVERIFY(!world.trayNG.isNg());
}

void TstIo::listsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("tags");
    QTest::newRow("none") << 0 << QStringList();
    QTest::newRow("tray A") << 1 << QStringList{"TrayA"};
    QTest::newRow("tray M") << 2 << QStringList{"TrayM"};
    QTest::newRow("tube in") << 3 << QStringList{"TubeIn"};
    QTest::newRow("tube out") << 4 << QStringList{"TubeOut"};
    // One type may stand for several media: 5 covers both input reels, and 8 below covers the two
    // trays that take turns.
    QTest::newRow("reel in") << 5 << QStringList{"ReelIn1", "ReelIn2"};
    QTest::newRow("reel out") << 6 << QStringList{"ReelOut"};
    QTest::newRow("reject tray") << 7 << QStringList{"TrayNG"};
    QTest::newRow("trays M and A") << 8 << QStringList{"TrayM", "TrayA"};
    QTest::newRow("9") << 9 << QStringList();
    QTest::newRow("-1") << -1 << QStringList();
}

void TstIo::listsByType()
{
    QFETCH(int, type);
    QFETCH(QStringList, tags);
    MediaWorld world;
    QStringList got;
    // No newIo is called before this, since the lists by type do not depend on the roles.
    for (Io *io : ioListOf(type))
        got << io->ioTag();
    QCOMPARE(got, tags);
    // For the types 0 to 8 the hash must agree with the function. It holds exactly these nine
    // entries, so 9 and -1 have no key of their own.
    if (type >= 0 && type <= 8)
        QCOMPARE(ioTypeHash().value(type), ioListOf(type));
    QCOMPARE(ioTypeHash().size(), 9);
}

void TstIo::currentListsFollowCurrentTray()
{
    MediaWorld world;
    // TrayX is not a medium of its own but stands for TrayM and TrayA together, so after newIo
    // both of them hold the input and the output role.
    world.option.setIoInput(Io::IOTRAYX);
    world.option.setIoOutput(Io::IOTRAYX);
    world.trayM.newIo();
    world.trayA.newIo();
    QVERIFY(world.trayM.isInput() && world.trayA.isInput());
    // Two trays share the role and neither is current yet, so there is no current input. The plain
    // input list at the end of the test holds both regardless.
    QCOMPARE(ioCurrentInputList(), QList<Io *>());
    world.trayA.setProperty("isCurrent", true);
    QCOMPARE(ioCurrentInputList(), media({&world.trayA}));
    world.trayM.setProperty("isCurrent", true);
    // TrayA became current first, yet TrayM leads: the order is that of the media list, not of the
    // marking.
    QCOMPARE(ioCurrentOutputList(), media({&world.trayM, &world.trayA}));
    QCOMPARE(ioInputList(), media({&world.trayM, &world.trayA}));
}

void TstIo::anglesCompareFuzzily()
{
    TestMedium medium(QStringLiteral("TubeIn"), Io::IOIDTUBEIN, Io::IOTUBEIN, 0);
    medium.setPickAngle(0.3);
    QSignalSpy spy(&medium, &Io::pickAngleChanged);
    // 0.1 + 0.2 is 0.30000000000000004 as a double, which the setter treats as equal to 0.3, so no
    // signal is sent.
    medium.setPickAngle(0.1 + 0.2);
    QCOMPARE(spy.count(), 0);
    QSignalSpy place(&medium, &Io::placeAngleChanged);
    // The comparison of angles is purely relative, so a step away from 0 counts however small it
    // is. Cell positions differ here: they take 1e-13 as still being zero.
    medium.setPlaceAngle(1e-20);
    QCOMPARE(place.count(), 1);
    QCOMPARE(medium.placeAngle(), 1e-20);
    QCOMPARE(medium.ioAngle(), 0.3);
}

void TstIo::exchangeWithCapacityTracking()
{
    TestMedium medium(QStringLiteral("TubeOut"), Io::IOIDTUBEOUT, Io::IOTUBEOUT, 1);
    QSignalSpy spy(&medium, &Io::isExchangingChanged);
    try {
        // Must throw: the exception is how a medium that tracks its capacity asks for the
        // exchange. QFAIL leaves the test if the call returns instead.
        medium.ioExchng();
        QFAIL("no exchange request");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_IO_END);
        QCOMPARE(ex.brief(), QStringLiteral("Exchange TubeOut name."));
    }
    // The flag is set before the exception leaves ioExchng and outlives it. The reset is left to a
    // later sessionBegin, hence the count of 0 below.
    QVERIFY(medium.isExchanging());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(medium.resets, 0);
}

void TstIo::exchangeWithoutCapacityTrackingResets()
{
    TestMedium medium(QStringLiteral("TubeOut"), Io::IOIDTUBEOUT, Io::IOTUBEOUT, 1);
    medium.setUseCap(false);
    // Without capacity tracking there is nobody to ask: the medium resets itself at once, returns
    // 0 and never shows as exchanging.
    QCOMPARE(medium.ioExchng(), 0);
    QCOMPARE(medium.resets, 1);
    QVERIFY(!medium.isExchanging());
}

void TstIo::sessionBeginCompletesExchange()
{
    MediaWorld world;
    for (Io *io : ioList()) {
        io->newIo();
        // Every medium gets a pending exchange, with or without a role, so the checks below can
        // tell that it is the role that makes sessionBegin act.
        io->setIsExchanging(true);
        io->sessionBegin();
    }
    // With a role: waited, exchange done, reset.
    QCOMPARE(world.trayM.waits, 1);
    QCOMPARE(world.trayM.resets, 1);
    QVERIFY(!world.trayM.isExchanging());
    // Without one: untouched, even while it waits for an exchange.
    QCOMPARE(world.tubeOut.waits, 0);
    QCOMPARE(world.tubeOut.resets, 0);
    QVERIFY(world.tubeOut.isExchanging());
    // Nothing pending: waited, not reset.
    world.trayM.sessionBegin();
    // The counters run on from the first round: a second wait is added, but the exchange flag was
    // already cleared, so the reset count stays at 1.
    QCOMPARE(world.trayM.waits, 2);
    QCOMPARE(world.trayM.resets, 1);
}

void TstIo::snapshotOfCell()
{
    TestMedium trayA(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA, 1);
    Cell *cell = trayA.cell(0);
    cell->setPayload(12);
    cell->setOrdXY(QPointF(10.5, 20));
    cell->setOrdZ(-3);
    // Changes the use flag alone. The cached flag is not refreshed in this test and still holds
    // true, which is also the value expected in the snapshot.
    cell->setIsUsed(false);
    QJsonObject out;
    trayA.ioSnapshotStore(out);
    QCOMPARE(out, json(R"({"Cell0": {"payloadId": 12, "ord": [10.5, 20, -3], "isUsed": true},
                          "pickAngle": 0, "placeAngle": 0, "useCap": true, "isUsed": true})"));
    QJsonObject config{{"other", 1}};
    // Adds to the object it is given, so the foreign key stays. The configuration form keeps a
    // cell's position but leaves out its payload and use flag, which belong to the snapshot.
    trayA.ioStore(config);
    QCOMPARE(config, json(R"({"other": 1, "Cell0": {"ord": [10.5, 20, -3]},
                             "pickAngle": 0, "placeAngle": 0, "useCap": true, "isUsed": true})"));
}

void TstIo::snapshotRoundTrip()
{
    MediaWorld world;
    TestMedium &from = world.trayA;
    from.cell(0)->setPayload(5);
    // An unavailable place has to survive the round trip as well, so -1 is stored like a real id.
    from.cell(1)->setPayload(-1);
    from.cell(2)->setOrdXY(QPointF(1.25, -7));
    from.cell(2)->setOrdZ(4.5);
    from.setPickAngle(90);
    from.setPlaceAngle(-90);
    from.setUseCap(false);
    from.setIsUsed(false);
    QJsonObject section;
    from.ioSnapshotStore(section);

    TestMedium to(QStringLiteral("TrayA"), Io::IOIDTRAYA, Io::IOTRAYA);
    // A mark to show that loading writes the payload id alone: cell 0 gets 5 from the snapshot,
    // while its last id stays 3.
    to.cell(0)->setLastPayloadId(3);
    QCOMPARE(to.ioSnapshotLoad(section), 0);
    QCOMPARE(to.cell(0)->payloadId(), 5);
    QCOMPARE(to.cell(0)->lastPayloadId(), 3);
    QCOMPARE(to.cell(1)->payloadId(), -1);
    // This cell was never given a payload, so the free value -2 comes back along with its
    // position.
    QCOMPARE(to.cell(2)->payloadId(), -2);
    QCOMPARE(to.cell(2)->ordXY(), QPointF(1.25, -7));
    QCOMPARE(to.cell(2)->ordZ(), 4.5);
    QCOMPARE(to.pickAngle(), 90.0);
    QCOMPARE(to.placeAngle(), -90.0);
    QVERIFY(!to.useCap());
    QVERIFY(!to.isUsed());
}

void TstIo::loadsTolerateWrongTypes_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<QString>("expected"); // payload ord pickAngle useCap isUsed of the loaded medium
    // The medium starts as: payload 4 on Cell0, ord (9, 9, 9), pickAngle 45, useCap on, isUsed on.
    const QByteArray shortOrd = R"({"Cell0": {"ord": [1, 2]}})";
    // The two forms differ on a wrong type: the snapshot reads text as angle 0, the configuration
    // keeps the 45 it had. The rows below run the same section through both.
    const QByteArray stringAngle = R"({"pickAngle": "x"})";
    const QByteArray boolUsed = R"({"isUsed": false})";
    const QByteArray numberUsed = R"({"isUsed": 0})";
    const QByteArray wrongTypes = R"({"Cell0": {"payloadId": "7", "ord": "1,2,3"}, "useCap": 0})";
    const QByteArray notObject = R"({"Cell0": 12, "isUsed": "no"})";
    const QByteArray payloadOnly = R"({"Cell0": {"payloadId": 8, "ord": [1, "y", 3]}})";
    const QByteArray hugeId = R"({"Cell0": {"payloadId": 1e12}})";
    const QByteArray fractionId = R"({"Cell0": {"payloadId": 7.5}})";
    // A position with two numbers is still taken, and the missing third reads as 0, so (9, 9, 9)
    // becomes (1, 2, 0).
    QTest::newRow("snapshot short ord") << shortOrd << true << "4 1,2,0 45 1 1";
    QTest::newRow("config short ord") << shortOrd << false << "4 1,2,0 45 1 1";
    QTest::newRow("snapshot angle text") << stringAngle << true << "4 9,9,9 0 1 1";
    QTest::newRow("config angle text") << stringAngle << false << "4 9,9,9 45 1 1";
    QTest::newRow("snapshot isUsed false") << boolUsed << true << "4 9,9,9 45 1 0";
    QTest::newRow("config isUsed false") << boolUsed << false << "4 9,9,9 45 1 0";
    // The number 0 switches the medium off in a snapshot, while the configuration form accepts a
    // real boolean only and keeps it on.
    QTest::newRow("snapshot isUsed 0") << numberUsed << true << "4 9,9,9 45 1 0";
    QTest::newRow("config isUsed 0") << numberUsed << false << "4 9,9,9 45 1 1";
    // The id in quotes is ignored and the payload stays 4, but a position given as text is read as
    // three zeros. A number for useCap leaves it on in both forms.
    QTest::newRow("snapshot wrong types") << wrongTypes << true << "4 0,0,0 45 1 1";
    QTest::newRow("config wrong types") << wrongTypes << false << "4 0,0,0 45 1 1";
    // A cell entry that is not an object is skipped as a whole, and the text in isUsed leaves the
    // medium on.
    QTest::newRow("snapshot entry not object") << notObject << true << "4 9,9,9 45 1 1";
    // One bad entry in the position turns into 0 without spoiling its neighbours: [1, "y", 3]
    // gives (1, 0, 3).
    QTest::newRow("snapshot payload and bad ord entry") << payloadOnly << true << "8 1,0,3 45 1 1";
    QTest::newRow("config ignores payload") << payloadOnly << false << "4 1,0,3 45 1 1";
    // 1e12 does not fit a 32-bit id, whose largest value is 2147483647. Such an id is dropped, not
    // cut down, so payload 4 stays; the 7.5 below is dropped the same way.
    QTest::newRow("snapshot id out of range") << hugeId << true << "4 9,9,9 45 1 1";
    QTest::newRow("snapshot id not whole") << fractionId << true << "4 9,9,9 45 1 1";
}

void TstIo::loadsTolerateWrongTypes()
{
    QFETCH(QByteArray, section);
    QFETCH(bool, snapshot);
    QFETCH(QString, expected);
    // A world is needed because loading a snapshot also reads the roles from the options, where
    // TrayA is the auxiliary medium by default.
    MediaWorld world;
    TestMedium &medium = world.trayA;
    Cell *cell = medium.cell(0);
    cell->setPayloadId(4);
    cell->setOrdXY(QPointF(9, 9));
    cell->setOrdZ(9);
    medium.setPickAngle(45);
    QJsonParseError error;
    const QJsonObject in = QJsonDocument::fromJson(section, &error).object();
    // Guards the test data: text that fails to parse would give an empty object, and a load of
    // nothing would look like a tolerant one.
    QVERIFY(!in.isEmpty());
    QCOMPARE(snapshot ? medium.ioSnapshotLoad(in) : medium.ioLoad(in), 0);
    // Packs the state into one string in the order named at the expected column. Each arg call
    // fills the lowest marker left, so the order of the calls matters.
    const QString got = QStringLiteral("%1 %2,%3,%4 %5 %6 %7")
                            .arg(cell->payloadId())
                            .arg(cell->ordXY().x())
                            .arg(cell->ordXY().y())
                            .arg(cell->ordZ())
                            .arg(medium.pickAngle())
                            .arg(int(medium.useCap()))
                            .arg(int(medium.isUsed()));
    QCOMPARE(got, expected);
    // Only the snapshot form re-classifies.
    QCOMPARE(medium.isAux(), snapshot);
}

void TstIo::closeTakesRegisteredPartsOnly()
{
    TestMedium medium(QStringLiteral("TrayNG"), Io::IOIDTRAYNG, Io::IOTRAYNG, 3);
    // One cell for each kind of content: a registered part, a part without record and an
    // unavailable place. Closing frees the first and leaves the other two as they are.
    medium.cell(0)->setPayload(5);
    medium.cell(1)->setPayload(0);
    medium.cell(2)->setPayload(-1);
    QCOMPARE(medium.ioClose(), 0);
    QCOMPARE(medium.cell(0)->payloadId(), -2);
    // The part leaves the cell but its id stays as the last one, so it can still be told what lay
    // there.
    QCOMPARE(medium.cell(0)->lastPayloadId(), 5);
    QCOMPARE(medium.cell(1)->payloadId(), 0);
    QCOMPARE(medium.cell(2)->payloadId(), -1);
    QCOMPARE(medium.ioOpen(), 0);
}

void TstIo::cacheIsUsedReachesCells()
{
    TestMedium medium(QStringLiteral("TrayM"), Io::IOIDTRAYM, Io::IOTRAYM, 2);
    medium.setIsUsed(false);
    // The flags of the medium and of cell 1 go off while cell 0 stays on, so the checks show that
    // a cell caches its own flag and not the medium's.
    medium.cell(1)->setIsUsed(false);
    QSignalSpy spy(&medium, &Io::IsUsedCachedChanged);
    medium.cacheIsUsed();
    QCOMPARE(spy.count(), 1);
    QVERIFY(!medium.IsUsedCached());
    QVERIFY(medium.cell(0)->isUsedCached());
    QVERIFY(!medium.cell(1)->isUsedCached());
    // The map is keyed by long tags, which carry the medium's tag, so cells of different media do
    // not collide.
    QCOMPARE(medium.cellMap().keys(), QStringList({"TrayM::Cell0", "TrayM::Cell1"}));
}

void TstIo::emptyTable()
{
    TestMedium medium(QStringLiteral("Pin3D"), Io::IOIDNONE, Io::IONONE, 1);
    // The table part of a plain medium is empty, and asking for data with an invalid index answers
    // 0, not an invalid QVariant.
    QCOMPARE(medium.rowCount(), 0);
    QCOMPARE(medium.columnCount(), 0);
    QCOMPARE(medium.data(QModelIndex()), QVariant(0));
    QCOMPARE(medium.property("ioType").toInt(), 0);
    QCOMPARE(medium.placeWait(), 0.0);
}

void TstIo::convStoresOnChange()
{
    Conv conv;
    QCOMPARE(conv.quantity(), 0);
    QCOMPARE(conv.count(), 0);
    QSignalSpy quantity(&conv, &Conv::quantityChanged);
    QSignalSpy count(&conv, &Conv::countChanged);
    // Writes the values that are already there, which must not send a signal.
    conv.setQuantity(0);
    conv.setCount(0);
    QCOMPARE(quantity.count() + count.count(), 0);
    conv.setQuantity(10);
    // Counting up is a read and a write by the caller: 0 + 1 is stored and announced, and the same
    // 1 on the next line is not.
    conv.setCount(conv.count() + 1);
    conv.setCount(1);
    QCOMPARE(quantity.count(), 1);
    QCOMPARE(count.count(), 1);
    QCOMPARE(conv.property("count").toInt(), 1);
}

void TstIo::qmlMayNotCreateMachineObjects_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("reason");
    QTest::newRow("Cell") << QByteArray("Cell") << "Get back to work, slacker!";
    QTest::newRow("Io") << QByteArray("Io") << "Get back to work, slacker!";
    QTest::newRow("Tray") << QByteArray("Tray") << "Get back to work, slacker!";
    QTest::newRow("Reel") << QByteArray("Reel") << "Get back to work, slacker!";
    // The one type here that QML may create, marked by the empty reason. It brings its own braces
    // because it also sets a property.
    QTest::newRow("Parcel") << QByteArray("Parcel { parcelId: 3 }") << "";
}

void TstIo::qmlMayNotCreateMachineObjects()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, reason);
    registerMediaQmlTypes();
    registerRecordsQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // A bare type name gets empty braces, so Cell becomes Cell {}, while the Parcel row is used as
    // it stands. The line break ends the import statement.
    component.setData("import tovra 1.0\n" + (type.contains('{') ? type : type + " {}"), QUrl());
    // create returns null when the type is refused. The object is declared after the engine and
    // the component, so it is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    if (reason.isEmpty()) {
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("parcelId").toInt(), 3);
    } else {
        QVERIFY(!object);
        QVERIFY2(component.errorString().contains(reason), qPrintable(component.errorString()));
    }
}

void TstIo::rolePairs_data()
{
    // Each medium type in both roles of a pair, the other two roles on media of their own.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("first"); // 0 input, 1 output, 2 aux, 3 reject
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("refusal"); // its start; empty when a run works them
    // These names, the role numbers below and each list of refusals share one order; the loop at
    // the end joins them by index, so a change to one has to be made in all.
    const QStringList pairs{"input and output", "input and aux",     "input and reject",
                            "output and aux",   "output and reject", "aux and reject"};
    const QList<std::pair<int, int>> roles{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    const auto both = [](const char *medium, const char *first, const char *second) {
        return QStringLiteral(
                   "%1 name cannot be both the %2 and the %3: no run works one medium in these two roles")
            .arg(QLatin1String(medium), QLatin1String(first), QLatin1String(second));
    };
    // A medium that only gives parts may be the input or the auxiliary medium, but not the output
    // or the reject.
    const auto gives = [](const char *type, const char *role) {
        return QStringLiteral("%1 gives parts and takes none: it cannot be the %2.")
            .arg(QLatin1String(type), QLatin1String(role));
    };
    const auto takes = [](const char *type, const char *role) {
        return QStringLiteral("%1 takes parts and gives none: it cannot be the %2.")
            .arg(QLatin1String(type), QLatin1String(role));
    };
    const auto trayX = [](const char *role) {
        return QStringLiteral(
                   "TrayX takes turns with TrayM and TrayA as input and output only: it cannot be the %1.")
            .arg(QLatin1String(role));
    };
    // Index 0 is empty because a tray may be input and output at once; the other five pairs are
    // refused with the tray's own name.
    const auto tray = [&both](const char *name) {
        return QStringList{QString(),
                           both(name, "input", "auxiliary medium"),
                           both(name, "input", "reject medium"),
                           both(name, "output", "auxiliary medium"),
                           both(name, "output", "reject medium"),
                           both(name, "auxiliary medium", "reject medium")};
    };
    // A role the medium cannot serve is reported before the sharing of two roles: TubeIn as input
    // and output is refused as an output, not for holding both. The sharing text shows where both
    // roles would suit it alone, as with TubeIn as input and auxiliary medium.
    const QMap<int, QStringList> expected{
        {Io::IOTRAYA, tray("TrayA")},
        {Io::IOTRAYM, tray("TrayM")},
        {Io::IOTRAYNG, tray("TrayNG")},
        {Io::IOTRAYX,
         {QString(), trayX("auxiliary medium"), trayX("reject medium"), trayX("auxiliary medium"),
          trayX("reject medium"), trayX("auxiliary medium")}},
        {Io::IOTUBEIN,
         {gives("TubeIn", "output"), both("TubeIn", "input", "auxiliary medium"),
          gives("TubeIn", "reject medium"), gives("TubeIn", "output"), gives("TubeIn", "output"),
          gives("TubeIn", "reject medium")}},
        {Io::IOREELIN,
         {gives("ReelIn", "output"), both("ReelIn1", "input", "auxiliary medium"),
          gives("ReelIn", "reject medium"), gives("ReelIn", "output"), gives("ReelIn", "output"),
          gives("ReelIn", "reject medium")}},
        {Io::IOTUBEOUT,
         {takes("TubeOut", "input"), takes("TubeOut", "input"), takes("TubeOut", "input"),
          takes("TubeOut", "auxiliary medium"), both("TubeOut", "output", "reject medium"),
          takes("TubeOut", "auxiliary medium")}},
        {Io::IOREELOUT,
         {takes("ReelOut", "input"), takes("ReelOut", "input"), takes("ReelOut", "input"),
          takes("ReelOut", "auxiliary medium"), both("ReelOut", "output", "reject medium"),
          takes("ReelOut", "auxiliary medium")}},
    };
    // Turns the type number back into its enum name for the row title. Eight types with six pairs
    // each make 48 rows.
    const QMetaEnum names = QMetaEnum::fromType<Io::IOTYPE>();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        for (int i = 0; i < 6; ++i)
            QTest::newRow(qPrintable(
                QStringLiteral("%1 as %2").arg(QLatin1String(names.valueToKey(it.key())), pairs.at(i))))
                << it.key() << roles.at(i).first << roles.at(i).second << it.value().at(i);
}

// One rule for each medium and each pair of roles: the runs work one medium as input and
// output; no other pair shares a medium, and no medium serves a role it cannot.
void TstIo::rolePairs()
{
    QFETCH(int, type);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, refusal);
    // Provides the media whose display names appear in the operator's words, such as "TrayA name".
    MediaWorld world;
    // The other roles on media of their own, which refuse nothing by themselves.
    int set[4] = {type == Io::IOREELIN ? Io::IOTUBEIN : Io::IOREELIN,
                  type == Io::IOREELOUT ? Io::IOTUBEOUT : Io::IOREELOUT, Io::IONONE,
                  type == Io::IOTUBEOUT || type == Io::IOREELOUT ? Io::IOTRAYNG : Io::IOTUBEOUT};
    // Overwrites two of the stand-by media, so the type under test is shared by this pair alone.
    // For TubeOut as input and output the set becomes TubeOut, TubeOut, none and TrayNG.
    set[first] = type;
    set[second] = type;
    const QString found = MediaRoles::refusal({set[0], set[1], set[2], set[3]}, MediaRoles::Words::Operator);
    // Has to be a case of its own: startsWith is true for an empty text, so an unexpected refusal
    // would pass unseen.
    if (refusal.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.startsWith(refusal), qPrintable(found));
}

void TstIo::wholeRoleSets_data()
{
    QTest::addColumn<QList<int>>("roles"); // input, output, aux, reject
    QTest::addColumn<QString>("client");   // the refusal in a client's words; empty when taken
    QTest::newRow("the defaults") << QList<int>{2, 2, 1, 7} << QString();
    // TrayX covers TrayA too, so an auxiliary TrayA clashes with it although the type numbers 8
    // and 1 differ.
    QTest::newRow("TrayX beside TrayA as aux")
        << QList<int>{8, 8, 1, 7} << "TrayA cannot be both the input and the auxiliary medium";
    QTest::newRow("TrayX without aux") << QList<int>{8, 8, 0, 7} << QString();
    // The expected text is only a beginning, which is why it may stop at "the reject"; the actual
    // wording may go on.
    QTest::newRow("TrayM as input and reject")
        << QList<int>{2, 1, 0, 2} << "TrayM cannot be both the input and the reject";
    QTest::newRow("TrayA as output and aux")
        << QList<int>{2, 1, 1, 7} << "TrayA cannot be both the output and the aux";
    // Refused for its direction, not for sharing: no other role uses TubeOut, but an auxiliary
    // medium has to give parts.
    QTest::newRow("TubeOut as aux of TrayM")
        << QList<int>{2, 2, 4, 7} << "TubeOut takes parts and gives none";
    QTest::newRow("tubes in and out, reel reject") << QList<int>{3, 4, 0, 6} << QString();
    // TubeIn gives parts, so it may serve as the auxiliary medium beside an input from the reels.
    QTest::newRow("reels in, TubeIn aux") << QList<int>{5, 2, 3, 7} << QString();
    // No input or no output is the start's to refuse, with its own words.
    QTest::newRow("no roles at all") << QList<int>{0, 0, 0, 0} << QString();
    // TrayX takes turns only as input and output both.
    QTest::newRow("TrayX input beside a TrayM output")
        << QList<int>{8, 2, 0, 7} << "Input and output must both be assigned to TrayX simultaneously.";
    QTest::newRow("TrayX output beside a TrayA input")
        << QList<int>{1, 8, 0, 7} << "Input and output must both be assigned to TrayX simultaneously.";
}

void TstIo::wholeRoleSets()
{
    QFETCH(QList<int>, roles);
    QFETCH(QString, client);
    MediaWorld world;
    const MediaRoles::Roles set{roles.at(0), roles.at(1), roles.at(2), roles.at(3)};
    // The roles are passed in directly, before the options are set, so this also checks a set that
    // is not yet in force.
    const QString found = MediaRoles::refusal(set, MediaRoles::Words::Client);
    // An empty expectation is checked on its own for the same reason as in rolePairs.
    QVERIFY2(client.isEmpty() ? found.isEmpty() : found.startsWith(client), qPrintable(found));
    world.option.setIoInput(roles.at(0));
    world.option.setIoOutput(roles.at(1));
    world.option.setIoAux(roles.at(2));
    world.option.setIoNg(roles.at(3));
    const MediaRoles::Roles now = MediaRoles::current();
    // The four values differ in most rows, so a role read from the wrong option would show up
    // here.
    QCOMPARE(QList<int>({now.input, now.output, now.aux, now.ng}), roles);
    // The operator's words name the medium as the screen does.
    const QString shown = MediaRoles::refusal(now, MediaRoles::Words::Operator);
    // The two wordings may differ, but they must agree on whether the set is refused.
    QCOMPARE(shown.isEmpty(), found.isEmpty());
}

QTEST_GUILESS_MAIN(TstIo)
#include "tst_io.moc"
