// The door input, the emergency-stop flag, the camera-light flags and the start-up that
// creates them with the clamps and the tower light and publishes them to QML.
#include "CardWorld.h"
#include "PeripheralWorld.h"
#include "head/Alarm.h"
#include "head/Clamp.h"
#include "head/Door.h"
#include "head/Emg.h"
#include "head/Lighting.h"
#include "head/Peripherals.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

// Checks the small head devices first on their own and then as the start-up creates them. Door is
// fed input words by hand and afterwards through the simulated driver, Emg is set through its
// property, and Lighting reports changes through a callback. The last two tests depend on their
// order: startUpCreatesAndPublishes fills the global registry and the clamp list, and
// qmlSeesSingletonsAndTypes needs those objects to exist. Qt Test runs the slots in the order they
// are declared.
class TstPeripherals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void doorFollowsTheInvertedInputBit();
    void doorFollowsTheDriversPass();
    void emgAnnouncesOnlyIsOn();
    void lightingCallsBackOnEveryChange();
    void startUpCreatesAndPublishes();
    void qmlSeesSingletonsAndTypes();

private:
    std::unique_ptr<PeripheralWorld> sim;
};

void TstPeripherals::initTestCase()
{
    sim = std::make_unique<PeripheralWorld>();
}

void TstPeripherals::cleanupTestCase()
{
    sim.reset();
}

void TstPeripherals::doorFollowsTheInvertedInputBit()
{
    const qint32 b204 = sim->adlink->b204Id();
    // The point holds the card id in x and the input bit in y.
    Door door(QPoint(b204, 3));
    QCOMPARE(door.io(), QPoint(b204, 3));
    QVERIFY(!door.isOn());
    QSignalSpy spy(&door, &Door::isOnChanged);

    // All bits clear would mean an active door, but this word comes from the other card and must
    // be ignored.
    door.onDiChanged(sim->adlink->b208Id(), 0, 0);
    QVERIFY(!door.isOn());
    // Sets all bits except 3. The door is on when its bit is clear, and the set neighbours show
    // that no other bit is read.
    const qint32 bit3Clear = ~(1 << 3);
    door.onDiChanged(b204, 0, bit3Clear);
    QVERIFY(door.isOn());
    QCOMPARE(spy.count(), 1);
    door.onDiChanged(b204, 0, bit3Clear);
    QCOMPARE(spy.count(), 1);
    // The reverse case: bit 3 is set in this word, yet the door stays on because the card is not
    // its own.
    door.onDiChanged(sim->adlink->b208Id(), 0, ~0);
    QVERIFY(door.isOn());
    door.onDiChanged(b204, 0, 1 << 3);
    QVERIFY(!door.isOn());
    QCOMPARE(spy.count(), 2);
}

void TstPeripherals::doorFollowsTheDriversPass()
{
    const qint32 b204 = sim->adlink->b204Id();
    Door door(sim->adlink->ioScreenSensor());
    shimTest::setInput(b204, 3, false);
    // The comma expression runs a driver pass at each retry before it looks at the door, so the
    // wait drives the very update it is waiting for.
    QTRY_VERIFY_WITH_TIMEOUT((sim->adlink->__update(), door.isOn()), 5000);
    shimTest::setInput(b204, 3, true);
    QTRY_VERIFY_WITH_TIMEOUT((sim->adlink->__update(), !door.isOn()), 5000);
}

void TstPeripherals::emgAnnouncesOnlyIsOn()
{
    Emg emg;
    QCOMPARE(emg.io(), QPoint(0, 0));
    QSignalSpy isOnSpy(&emg, &Emg::isOnChanged);
    QSignalSpy emgSpy(&emg, &Emg::emgChanged);
    // Writes through the property system by name, as QML would. The second write has the same
    // value and must not signal again.
    emg.setProperty("isOn", true);
    emg.setProperty("isOn", true);
    QVERIFY(emg.isOn());
    QCOMPARE(isOnSpy.count(), 1);
    QCOMPARE(emgSpy.count(), 0);
}

void TstPeripherals::lightingCallsBackOnEveryChange()
{
    QList<Qt::HANDLE> calls;
    // The callback runs in the thread that changes the flag, so the list needs a lock. List and
    // mutex are declared before the light and therefore outlive it.
    QMutex callsMutex;
    Lighting light([&] {
        QMutexLocker lock(&callsMutex);
        calls.append(QThread::currentThreadId());
    });
    light.setLight(true);
    light.setLight(true);
    light.setLight(false);
    // Three calls but two changes: the repeated true does not count.
    QCOMPARE(calls.size(), 2);
    // The callback runs at once in whichever thread changed the flag.
    Qt::HANDLE worker = nullptr;
    // Waiting for the task to finish makes it fine to read worker and calls here without the lock.
    QtConcurrent::run([&] {
        worker = QThread::currentThreadId();
        light.setLight(true);
    }).waitForFinished();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.last(), worker);
}

void TstPeripherals::startUpCreatesAndPublishes()
{
    // Fills clampList and objectRegistry, which are global and are still needed by the QML test.
    peripheralsCreate(sim->adlink.get());
    QCOMPARE(clampList.size(), 8);
    // Index 7 is the last of the eight clamps, and its output sits on the second card.
    QCOMPARE(clampList.at(7)->ioDoClampOn(), QPoint(sim->adlink->b208Id(), 15));
    QVERIFY(objectRegistry.alarm);
    QVERIFY(objectRegistry.emg);
    QVERIFY(objectRegistry.door);
    QCOMPARE(objectRegistry.door->io(), QPoint(sim->adlink->b204Id(), 3));

    XLogCapture log;
    objectRegistry.lightingUpper->setLight(true);
    objectRegistry.lightingUpper->setLight(false);
    objectRegistry.lightingLower->setLight(true);
    // The text is logged at each change, off as well as on: the upper light changed twice, the
    // lower one once.
    QCOMPARE(log.count(QStringLiteral("upper lighting on"), QtInfoMsg), 2);
    QCOMPARE(log.count(QStringLiteral("lower lighting on"), QtInfoMsg), 1);
}

void TstPeripherals::qmlSeesSingletonsAndTypes()
{
    QVERIFY(objectRegistry.alarm); // made by the start-up test above
    registerHeadQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The singletons are the application shell's to register (its engine test).
    component.setData("import QtQml\nimport tovra\nQtObject {\n"
                      "  property int closed: Clamp.CLAMP_CLOSED\n"
                      "  property var ups: Ups {}\n"
                      "  property var zeziz: Zeziz {}\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/test.qml")));
    // create() returns null when the QML does not compile, and the next line then prints the
    // reason. The object is declared after the engine, so it is destroyed first.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("closed").toInt(), 3);
    // A poller made in QML has not been started, so its status is still empty.
    QCOMPARE(object->property("ups").value<QObject *>()->property("status").toString(), QString());

    QQmlComponent door(&engine);
    door.setData("import QtQml\nimport tovra\nQtObject { property var d: Door {} }\n",
                 QUrl(QStringLiteral("qrc:/door.qml")));
    // Door is known to QML as a type but may not be created there: create() gives null, and
    // errorString() carries the refusal text.
    std::unique_ptr<QObject> refused(door.create());
    QVERIFY(!refused);
    QVERIFY2(door.errorString().contains(QStringLiteral("Get back to work, slacker!")),
             qPrintable(door.errorString()));
}

QTEST_MAIN(TstPeripherals)
#include "tst_peripherals.moc"
