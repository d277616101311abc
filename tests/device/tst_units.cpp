/*
 * Exercises units, sockets, adapters and parcels in memory, with no hardware behind them. The
 * set-up puts two things into process-wide state: a lookup that answers result codes for parcel
 * ids, and a reader that hands over the test object's project size. Most tests then build their
 * own units on the stack, change them through setters and compare state, colours or emitted
 * signals. Because the reader is asked live, a test changes the number of working sockets by
 * assigning one field. The tests that fill the global unit and clamp lists empty them again, as
 * later ones rely on list positions equal to unit indices.
 */
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "device/Adapter.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "device/DeviceTypes.h"
#include "head/Clamp.h"
#include "media/Parcel.h"
#include "media/ParcelLookup.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Parcels 1..4 with the results not programmed, passed, failed and out of range.
class FourParcels : public ParcelLookup {
public:
    // No record object stands behind the ids; the lookup answers result codes only.
    Parcel *parcel(int) const override { return nullptr; }
    // An id outside the table has no code at all, which is not the same as the code -1: id 1
    // answers -1, id 17 answers nullopt.
    std::optional<int> retCodeOf(int id) const override
    {
        const QMap<int, int> codes{{1, -1}, {2, 0}, {3, 7}, {4, -5}};
        // Needed because QMap::value() gives 0 for an absent key, and 0 is the code of a passed
        // part: without this check a lost record would read as passed.
        if (!codes.contains(id))
            return std::nullopt;
        return codes.value(id);
    }
};
// Lives at file scope because the registry keeps a plain pointer to it for the whole run.
FourParcels parcels;

// Wraps the usage object under the "usage" key, so a row with an empty object still has the outer
// key and lacks only its contents.
QJsonObject hwinfoWith(const QJsonObject &usage)
{
    return QJsonObject{{"usage", usage}};
}
} // namespace

// Qt Test runs the private slots in the order declared here; a slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TstUnits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void adapterDefaultsAndOrder();
    void adapterSettersEmitOnChangeOnly();
    void fromUsage_data();
    void fromUsage();

    void socketNamesAndDefaults();
    void socketColour_data();
    void socketColour();
    void socketIsUsedSignalsInOrder();
    void socketOrdXYFuzzy();
    void originMoveAsksRecalcAll_data();
    void originMoveAsksRecalcAll();

    void newUnit();
    void unitColour_data();
    void unitColour();
    void workingSocketsFollowProjectSize_data();
    void workingSocketsFollowProjectSize();
    void usedMask();
    void calcGrid();
    void socketsList();
    void isRunnable();
    void emptyErrorSameTimeIsNoChange();
    void lastErrorAlwaysAnnounced();
    void cacheIsUsedWorkingSocketsOnly();
    void unitsCreatedInOrderWithTheirClamps();
    void callWithoutClientThrows();
    void parcelResolvesUnitsAndSockets();

private:
    // Number of working sockets as the units see it. The reader looks at this field on each call,
    // so an assignment takes effect without telling any unit.
    int projectSize = 4;
};

void TstUnits::initTestCase()
{
    objectRegistry.parcelLookup = &parcels;
    // The lambda holds this object's address, which is why cleanupTestCase() puts an empty reader
    // in its place before the object goes.
    Device::setProjectSizeReader([this] { return projectSize; });
}

// Runs before each test and each data row, so a size such as 12 or -3 left by one row does not
// reach the next.
void TstUnits::init()
{
    projectSize = 4;
}

void TstUnits::cleanupTestCase()
{
    objectRegistry.parcelLookup = nullptr;
    Device::setProjectSizeReader({});
}

void TstUnits::adapterDefaultsAndOrder()
{
    Adapter a;
    QCOMPARE(a.cellNumber(), 4);
    QCOMPARE(a.pass(), 0);
    QCOMPARE(a.fail(), 0);
    QCOMPARE(a.limit(), 0);
    QCOMPARE(a.pressed(), 0);
    QVERIFY(!a.matched());
    QVERIFY(a.mfgDate().isNull());
    QVERIFY(a.expireDate().isNull());
    QVERIFY(a.adapterId().isEmpty());

    // propertyOffset() skips what QObject itself declares, so objectName is not in the list.
    const QMetaObject *mo = a.metaObject();
    QStringList names;
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
        names << QString::fromLatin1(mo->property(i).name());
    // The comparison covers order as well as content: adding, removing or moving a property fails
    // here.
    QCOMPARE(names, QStringList({"adapterName", "pass", "fail", "limit", "pressed", "serialNumber",
                                 "expireDate", "mfgDate", "cellNumber", "matched", "adapterId"}));
}

// Each setter is called twice with an equal value; the first call moves the default and signals,
// the second must stay silent, hence one signal per property.
void TstUnits::adapterSettersEmitOnChangeOnly()
{
    Adapter a;
    QSignalSpy pass(&a, &Adapter::passChanged);
    QSignalSpy name(&a, &Adapter::adapterNameChanged);
    QSignalSpy date(&a, &Adapter::mfgDateChanged);
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8));
    a.setPass(3);
    a.setPass(3);
    a.setAdapterName("X");
    a.setAdapterName("X");
    a.setMfgDate(when);
    a.setMfgDate(when);
    QCOMPARE(pass.count(), 1);
    QCOMPARE(name.count(), 1);
    QCOMPARE(date.count(), 1);
    QCOMPARE(a.mfgDate(), when);
}

// The text must hold exactly one colon. Either side of it may be empty, while no colon, two colons
// or no text at all is refused. Without "adapterCheck" the adapter counts as not matched.
void TstUnits::fromUsage_data()
{
    QTest::addColumn<QJsonObject>("usage");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("matched");

    QTest::newRow("name and serial") << QJsonObject{{"adapter", "SOP8:1234"}, {"adapterCheck", true}} << true
                                     << "SOP8"
                                     << "1234" << true;
    QTest::newRow("nothing after colon") << QJsonObject{{"adapter", "A:"}} << true << "A"
                                         << "" << false;
    QTest::newRow("nothing before colon") << QJsonObject{{"adapter", ":9"}} << true << ""
                                          << "9" << false;
    QTest::newRow("no colon") << QJsonObject{{"adapter", "A"}} << false << ""
                              << "" << false;
    QTest::newRow("two colons") << QJsonObject{{"adapter", "A:B:C"}} << false << ""
                                << "" << false;
    QTest::newRow("no adapter") << QJsonObject{} << false << ""
                                << "" << false;
    // A number is not turned into text: 5 fails just as a missing key does.
    QTest::newRow("adapter not text") << QJsonObject{{"adapter", 5}} << false << ""
                                      << "" << false;
}

// A good row must yield an adapter owned by the unit but not yet set on it; a bad row must throw
// and leave nothing behind.
void TstUnits::fromUsage()
{
    QFETCH(QJsonObject, usage);
    QFETCH(bool, made);
    Device unit(2);
    if (!made) {
        try {
            unit.fromUsage(hwinfoWith(usage));
            // Reached only when nothing was thrown. QFAIL returns from the slot, so the row ends
            // here.
            QFAIL("no record expected");
        } catch (const Ex &ex) {
            QCOMPARE(ex.error(), Exx::EX_GENERIC);
            QCOMPARE(ex.brief(), QStringLiteral("bad adapter info:"));
            QVERIFY(ex.attachedObject().isEmpty());
        }
        // A refused text must not leave a half-made adapter among the unit's children.
        QVERIFY(unit.findChildren<Adapter *>().isEmpty());
        QCOMPARE(unit.adapter(), nullptr);
        return;
    }
    Adapter *a = unit.fromUsage(hwinfoWith(usage));
    // The unit is the QObject parent, so the record is deleted with it.
    QCOMPARE(a->parent(), &unit);
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(a->adapterName(), "name");
    QTEST(a->serialNumber(), "serial");
    QTEST(a->matched(), "matched");
    // The id is the whole text, colon included: "SOP8:1234", not one of its halves.
    QCOMPARE(a->adapterId(), usage.value("adapter").toString());
    // The expiry date is stamped with the time of the call. It can't be matched exactly, so a
    // minute either way is allowed for a slow machine.
    QVERIFY(qAbs(a->expireDate().secsTo(QDateTime::currentDateTime())) < 60);
    QVERIFY(a->mfgDate().isNull());
    QCOMPARE(a->cellNumber(), 4);
    // The caller decides whether it becomes the unit's adapter.
    QCOMPARE(unit.adapter(), nullptr);
}

// Tags count from zero and names from one: index 0 gives the tag "D0::Socket0" but the name
// "D1::Socket1", and socket 7 has the nickname "S8".
void TstUnits::socketNamesAndDefaults()
{
    Device unit(0);
    Socket *s = unit.socket0();
    QCOMPARE(s->cellShortTag(), QStringLiteral("Socket0"));
    QCOMPARE(s->cellLongTag(), QStringLiteral("D0::Socket0"));
    QCOMPARE(s->cellShortName(), QStringLiteral("Socket1"));
    QCOMPARE(s->cellLongName(), QStringLiteral("D1::Socket1"));
    QCOMPARE(s->nickName(), QStringLiteral("S1"));
    QCOMPARE(unit.socket7()->nickName(), QStringLiteral("S8"));
    QCOMPARE(unit.socket7()->cellLongTag(), QStringLiteral("D0::Socket7"));
    QCOMPARE(s->device(), &unit);
    QCOMPARE(s->socketIdx(), 0);
    QVERIFY(s->isUsed());
    QVERIFY(!s->isBad());
    // The cached flag is a separate copy. It starts false in a socket although the socket is in
    // use, and stays so until the unit's cacheIsUsed() takes it over.
    QVERIFY(!s->isUsedCached());
    QCOMPARE(s->payloadId(), -2);
    QCOMPARE(s->risk(), 0);
    QCOMPARE(s->pass(), 0);
}

// The use flag is decided first, then the special payloads -2, -1 and 0, and only then the result
// code of the parcel.
void TstUnits::socketColour_data()
{
    QTest::addColumn<int>("payload");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QColor>("colour");
    // Payload 2 would be green as a passed part; the cleared use flag wins and gives grey.
    QTest::newRow("not used, part held") << 2 << false << QColor(128, 128, 128);
    QTest::newRow("free") << -2 << true << QColor(0, 0, 0);
    QTest::newRow("unavailable") << -1 << true << QColor(165, 42, 42);
    // Id 0 has no code in the lookup either, yet it gets its own colour and not that of a missing
    // record, so it must be told apart from an unknown id such as 17.
    QTest::newRow("part without record") << 0 << true << QColor(0, 0, 128);
    QTest::newRow("not programmed") << 1 << true << QColor(0, 255, 255);
    QTest::newRow("passed") << 2 << true << QColor(0, 128, 0);
    QTest::newRow("failed") << 3 << true << QColor(127, 0, 0);
    // Id 4 answers -5. A code below -1 shares its colour with an id that has no code.
    QTest::newRow("code below -1") << 4 << true << QColor(128, 0, 128);
    QTest::newRow("missing record") << 17 << true << QColor(128, 0, 128);
}

void TstUnits::socketColour()
{
    QFETCH(int, payload);
    QFETCH(bool, used);
    Device unit(1);
    Socket *s = unit.socket3();
    s->setPayload(payload);
    s->setIsUsed(used);
    s->setIsBad(true); // never enters the colour
    QFETCH(QColor, colour);
    // Compared as rgba values, because QColor equality also takes in how a colour is specified,
    // not just its shade.
    QCOMPARE(s->cellColor().rgba(), colour.rgba());
}

// Listeners hear of the flag before the colour that depends on it. The repeated call adds nothing,
// so the list holds one pair.
void TstUnits::socketIsUsedSignalsInOrder()
{
    Device unit(0);
    Socket *s = unit.socket1();
    QStringList order;
    connect(s, &Socket::isUsedChanged, this, [&] { order << "isUsed"; });
    connect(s, &Socket::cellColorChanged, this, [&] { order << "colour"; });
    s->setIsUsed(false);
    s->setIsUsed(false);
    QCOMPARE(order, QStringList({"isUsed", "colour"}));
    // Emptied so that only the signals of setPayload() are counted below.
    order.clear();
    s->setPayload(5);
    QCOMPARE(order.count("colour"), 2); // payload and last payload both moved
}

// A shift of 1e-13 is within the fuzzy comparison, so neither the second nor the third call counts
// as a move and one signal is left.
void TstUnits::socketOrdXYFuzzy()
{
    Device unit(0);
    Socket *s = unit.socket0();
    QSignalSpy xy(s, &Socket::ordXYChanged);
    s->setOrdXY(QPointF(10.5, 20.25));
    s->setOrdXY(QPointF(10.5 + 1e-13, 20.25));
    s->setOrdXY(QPointF(10.5, 20.25));
    QCOMPARE(xy.count(), 1);
    QCOMPARE(s->ordXY(), QPointF(10.5, 20.25));
}

// Only the first unit's first socket is the origin, and only a move beyond 3 mm in the
// plane asks for every socket to be placed again.
void TstUnits::originMoveAsksRecalcAll_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("socket");
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<bool>("asks");
    QTest::newRow("origin, 2 mm") << 0 << 0 << QPointF(2, 0) << false;
    // The limit itself is still within bounds: 3 mm does not ask, only more does.
    QTest::newRow("origin, 3 mm exactly") << 0 << 0 << QPointF(0, -3) << false;
    // The distance is taken in the plane and not per axis: 2.2 mm each way is about 3.11 mm,
    // beyond the limit although neither axis is.
    QTest::newRow("origin, 2.2 mm each way") << 0 << 0 << QPointF(2.2, 2.2) << true;
    QTest::newRow("origin, 4 mm") << 0 << 0 << QPointF(0, 4) << true;
    QTest::newRow("second socket, 10 mm") << 0 << 1 << QPointF(10, 0) << false;
    QTest::newRow("second unit's first socket, 10 mm") << 1 << 0 << QPointF(10, 0) << false;
}

void TstUnits::originMoveAsksRecalcAll()
{
    QFETCH(int, unit);
    QFETCH(int, socket);
    QFETCH(QPointF, move);
    QFETCH(bool, asks);
    Device device(unit);
    Socket *s = socket == 0 ? device.socket0() : device.socket1();
    const QPointF before(120.0, 80.0);
    // The socket is moved first and then asked about its former place, so the check compares its
    // current position with the one passed in.
    s->setOrdXY(before + move);
    QCOMPARE(s->asksRecalcAllFrom(before), asks);
}

// A fresh unit starts as bad until something reports otherwise. Its cached use flag starts true,
// unlike that of a socket.
void TstUnits::newUnit()
{
    Device unit(5);
    QCOMPARE(unit.deviceStatus(), Device::DEVICE_BAD);
    QCOMPARE(unit.deviceAction(), Device::DEVICE_ACTION_IDLE);
    QVERIFY(unit.isUsed());
    QVERIFY(unit.isUsedCached());
    QCOMPARE(unit.deviceColor(), QColor(255, 0, 0));
    QCOMPARE(unit.ioName(), QStringLiteral("D6"));
    QCOMPARE(unit.ioTag(), QStringLiteral("D5"));
    QCOMPARE(unit.deviceIndex(), 5);
    QCOMPARE(unit.adapter(), nullptr);
    QCOMPARE(unit.lastError().error(), Exx::EX_NONERROR);
    QCOMPARE(unit.socketList().size(), 8);
}

// As with sockets, the use flag comes before the status: an unused unit is grey whether it runs or
// is bad. A status outside the known ones is black.
void TstUnits::unitColour_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("bad") << 0 << true << QColor(255, 0, 0);
    QTest::newRow("ready") << 1 << true << QColor(0, 255, 255);
    QTest::newRow("empty checking") << 2 << true << QColor(255, 0, 255);
    QTest::newRow("running") << 3 << true << QColor(255, 140, 0);
    QTest::newRow("done") << 4 << true << QColor(255, 255, 0);
    QTest::newRow("unknown") << 9 << true << QColor(0, 0, 0);
    QTest::newRow("not used, running") << 3 << false << QColor(128, 128, 128);
    QTest::newRow("not used, bad") << 0 << false << QColor(128, 128, 128);
}

void TstUnits::unitColour()
{
    QFETCH(int, status);
    QFETCH(bool, used);
    Device unit(0);
    QSignalSpy colour(&unit, &Device::deviceColorChanged);
    unit.setIsUsed(used);
    unit.setDeviceStatus(Device::DEVICE_STATUS(status));
    QTEST(unit.deviceColor(), "colour");
    // A new unit is in use with status 0, so each setter signals only when its value departs from
    // that. "not used, running" gives 2 signals, although the second leaves the colour grey; "bad"
    // gives none.
    QCOMPARE(colour.count(), int(!used) + int(status != 0));
}

// The size is held within 0 and the eight sockets a unit has: 12 gives 8 and -3 gives 0.
void TstUnits::workingSocketsFollowProjectSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("working");
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("above 8") << 12 << 8;
    QTest::newRow("negative") << -3 << 0;
}

void TstUnits::workingSocketsFollowProjectSize()
{
    QFETCH(int, size);
    QFETCH(int, working);
    Device unit(6);
    projectSize = size;
    const QList<Socket *> cells = unit.ioCells();
    QCOMPARE(cells.size(), working);
    // The working sockets are the first ones of the full list, in the same order.
    for (int i = 0; i < cells.size(); ++i)
        QCOMPARE(cells.at(i), unit.socketList().at(i));
    QCOMPARE(unit.cellsByName().size(), working);
    // Read on every call: a new project size applies at once.
    projectSize = 2;
    QCOMPARE(unit.ioCells().size(), 2);
}

void TstUnits::usedMask()
{
    Device unit(0);
    unit.socket1()->setPayload(1);
    unit.socket3()->setPayload(3);
    unit.socket2()->setPayload(0); // a part without record does not count
    unit.socket5()->setPayload(2); // not a working socket
    // One bit per working socket that holds a part with a record, by its index: sockets 1 and 3
    // give 2 + 8 = 10.
    QCOMPARE(unit.usedMask(), 10);
    projectSize = 8;
    // With eight working sockets, socket 5 joins with 32, which makes 42.
    QCOMPARE(unit.usedMask(), 42);
}

// A unit's place is offset from the origin, and its sockets are offset from that place: an odd
// index is 40 less in x, and each further pair adds 36 in y. Socket 7 of unit 3 is therefore at
// 136 - 40 = 96 and 154 + 3 * 36 = 262.
void TstUnits::calcGrid()
{
    Device unit(3);
    // The constructor gives the default grid from (306, 40).
    QCOMPARE(unit.socket0()->ordXY(), QPointF(136, 154));
    QCOMPARE(unit.socket7()->ordXY(), QPointF(96, 262));
    QCOMPARE(unit.socket7()->ordZ(), 2.0);

    unit.calc(QPointF(300.5, 50.25));
    // Unit 3 lies 170 less in x and 114 more in y than the origin: 300.5 - 170 = 130.5 and 50.25 +
    // 114 = 164.25.
    QCOMPARE(unit.socket0()->ordXY(), QPointF(130.5, 164.25));
    QCOMPARE(unit.socket1()->ordXY(), QPointF(90.5, 164.25));
    QCOMPARE(unit.socket6()->ordXY(), QPointF(130.5, 272.25));

    Device first(0), last(7);
    QCOMPARE(first.socket0()->ordXY(), QPointF(306, 40));
    // The rows of units are not evenly spaced: unit 7 lies 373 from the origin in y, not three
    // times the 114 of unit 3, so one row pitch can't stand in for the offsets.
    QCOMPARE(last.socket0()->ordXY(), QPointF(136, 413));
    // Sums in single precision: 0.1 does not survive as a double.
    first.calc(QPointF(0.1, 0));
    // The expected value goes through float too; it is off from 0.1 by about 1.5e-9, more than
    // QCOMPARE forgives between doubles.
    QCOMPARE(first.socket0()->ordXY().x(), double(0.1f));
}

// The list offers all eight sockets although only four are working, and answers null for an index
// past the end.
void TstUnits::socketsList()
{
    Device unit(0);
    QQmlListProperty<Socket> list = unit.sockets();
    QCOMPARE(list.count(&list), 8);
    QCOMPARE(list.at(&list, 5), unit.socket5());
    QCOMPARE(list.at(&list, 8), nullptr);
}

// A unit can run when its working sockets hold at least one part not yet programmed and none that
// already is. New and programmed parts side by side block the run.
void TstUnits::isRunnable()
{
    Device unit(0);
    QVERIFY(!unit.isRunnable()); // all empty
    unit.socket0()->setPayload(1);
    QVERIFY(unit.isRunnable());
    unit.socket6()->setPayload(2); // outside the working sockets
    QVERIFY(unit.isRunnable());
    unit.socket2()->setPayload(3); // failed counts as programmed
    QVERIFY(!unit.isRunnable());
    unit.socket2()->setPayload(17); // record lost: neither new nor programmed
    QVERIFY(unit.isRunnable());
}

// Two of these errors count as equal when their times are equal, whatever their text: "second" is
// dropped because it carries the time of "first", and "third", one second later, gets through.
void TstUnits::emptyErrorSameTimeIsNoChange()
{
    Device unit(0);
    const QDateTime t(QDate(2025, 1, 2), QTime(3, 4, 5));
    const Ex first(Exx::EX_GENERIC, "GENERIC", "first", {}, t, "f", 1);
    const Ex sameTime(Exx::EX_GENERIC, "GENERIC", "second", {}, t, "f", 2);
    const Ex later(Exx::EX_GENERIC, "GENERIC", "third", {}, t.addSecs(1), "f", 3);
    QSignalSpy spy(&unit, &Device::emptyErrorChanged);
    unit.setEmptyError(first);
    unit.setEmptyError(sameTime);
    QCOMPARE(unit.emptyError().brief(), QStringLiteral("first"));
    unit.setEmptyError(later);
    QCOMPARE(unit.emptyError().brief(), QStringLiteral("third"));
    QCOMPARE(spy.count(), 2);
}

// Unlike the empty error, the last error is signalled on each call, even for the very same value,
// so a repeated fault is noticed again.
void TstUnits::lastErrorAlwaysAnnounced()
{
    Device unit(0);
    const Ex e(Exx::EX_GENERIC, "GENERIC", "x", {}, QDateTime::currentDateTime(), "f", 1);
    QSignalSpy spy(&unit, &Device::lastErrorChanged);
    unit.setLastError(e);
    unit.setLastError(e);
    QCOMPARE(spy.count(), 2);
}

void TstUnits::cacheIsUsedWorkingSocketsOnly()
{
    Device unit(0);
    unit.setIsUsed(false);
    unit.cacheIsUsed();
    QVERIFY(!unit.isUsedCached());
    QVERIFY(unit.socket3()->isUsedCached());
    // Socket 4 is in use, but with four working sockets the copy stops at index 3, so its cached
    // flag keeps its initial false.
    QVERIFY(!unit.socket4()->isUsedCached());
}

void TstUnits::unitsCreatedInOrderWithTheirClamps()
{
    // The clamps must be in place before the units are created, as each unit takes the clamp at
    // its own index.
    for (int i = 0; i < 8; ++i)
        clampList.append(new Clamp(i, QPoint(0, i), QPoint(1, i)));
    deviceListCreate();
    QCOMPARE(deviceList.size(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(deviceList.at(i)->deviceIndex(), i);
        QCOMPARE(deviceList.at(i)->clamp(), clampList.at(i));
    }
    QCOMPARE(deviceList.at(7)->socket0()->cellLongTag(), QStringLiteral("D7::Socket0"));
    // Units go before the clamps they point to. The clear() calls matter too: qDeleteAll() leaves
    // dangling pointers in the list, and a later test appends from index 0.
    qDeleteAll(deviceList);
    deviceList.clear();
    qDeleteAll(clampList);
    clampList.clear();
}

void TstUnits::callWithoutClientThrows()
{
    // No clients were made in this process: a call reports that instead of crashing.
    Device unit(4);
    // Wrapped in std::function because each lambda has its own type, while a braced list needs a
    // single one.
    for (const auto &call :
         {std::function<void()>([&] { unit.callStatus(); }), std::function<void()>([&] { unit.callRun(1); }),
          std::function<void()>([&] { unit.callHwInfo(); })}) {
        try {
            call();
            QFAIL("a call without its client went through");
        } catch (const Ex &ex) {
            QCOMPARE(ex.error(), Exx::EX_GENERIC);
        }
    }
}

void TstUnits::parcelResolvesUnitsAndSockets()
{
    // Ids are positions in the global list, so the units are appended in index order.
    for (int i = 0; i < 8; ++i)
        deviceList.append(new Device(i));
    // Leaves sockets 0 and 1 as the only valid socket ids for the lookups below.
    projectSize = 2;
    Parcel parcel;
    parcel.setIdDevice(3);
    parcel.setIdSocket(1);
    parcel.setIdDestDevice(5);
    parcel.setIdDestSocket(0);
    QCOMPARE(parcel.ptDevice(), deviceList.at(3));
    QCOMPARE(parcel.ptSocket(), deviceList.at(3)->socket1());
    QCOMPARE(parcel.property("Device").toString(), deviceList.at(3)->ioTag());
    QCOMPARE(parcel.property("Socket").toString(), QStringLiteral("D3::Socket1"));
    QCOMPARE(parcel.property("DestSocket").toString(), QStringLiteral("D5::Socket0"));

    // Turns a thrown Ex into its brief text, so that a lookup which wrongly succeeds shows up as
    // "no failure" in the comparison.
    const auto failure = [](auto resolve) {
        try {
            resolve();
        } catch (const Ex &ex) {
            return ex.brief();
        }
        return QStringLiteral("no failure");
    };
    parcel.setIdDestSocket(3);
    // Unit 5 exists but has two working sockets, so id 3 is refused although the socket itself
    // exists.
    QCOMPARE(failure([&] { parcel.ptDestSocket(); }), QStringLiteral("!_cells.length() [2] <= (_id) [3]"));
    parcel.setIdDevice(8);
    // The unit is resolved before its socket, so a bad unit id is reported against the unit list:
    // with 8 units, 8 is the first id out of range.
    QCOMPARE(failure([&] { parcel.ptSocket(); }), QStringLiteral("!_devices.length() [8] <= (_id) [8]"));
    parcel.setIdDestDevice(-1);
    // A negative id is refused with the same text as one that is too large.
    QCOMPARE(failure([&] { parcel.ptDestDevice(); }), QStringLiteral("!_devices.length() [8] <= (_id) [-1]"));
    // A name property never throws: it reads empty and the record stays as it was.
    QCOMPARE(parcel.property("Device").toString(), QString());
    QCOMPARE(parcel.property("DestSocket").toString(), QString());
    QCOMPARE(parcel.idDevice(), 8);

    qDeleteAll(deviceList);
    deviceList.clear();
}

QTEST_GUILESS_MAIN(TstUnits)
#include "tst_units.moc"
