#include "media/Pin3D.h"

#include "Pin3dTestService.h"
#include "XLogCapture.h"
#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "media/Cell.h"
#include "media/Pin3Do.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <memory>

namespace {

// The station, its client on a thread of its own and a fake service at the options'
// address, wired as start-up wires them, with short retry and reply periods.
struct Pin3dRig {
    explicit Pin3dRig(int replyLimitMs = 3000)
    {
        objectRegistry.option = &option;
        option.setPin3dHost(QStringLiteral("127.0.0.1"));
        option.setPin3dPort(service.port());
        client->setReconnectMs(100);
        client->setConnectLimitMs(2000);
        station.setReplyLimitMs(replyLimitMs);
        station.setCloseLimits(20, 3000);
        station.wire(client, &thread, &option);
        QObject::connect(&station, &Pin3D::isOnlineChanged, &station, [this] { ups += station.isOnline(); });
    }
    ~Pin3dRig()
    {
        if (thread.isRunning())
            station.ioClose();
        thread.wait(5000);
        delete client;
        objectRegistry.option = nullptr;
    }
    // Starts the client thread and connects to the service.
    bool open()
    {
        thread.start();
        station.ioOpen();
        return QTest::qWaitFor([&] { return station.isOnline(); }, 5000);
    }
    // True once the connection has come up again after being up `before` times.
    bool upAgain(int before)
    {
        return QTest::qWaitFor([&] { return ups > before; }, 5000);
    }
    XLogCapture log;
    Pin3dTestService service;
    Option option;
    Pin3D station;
    Pin3Do *client = new Pin3Do;
    QThread thread;
    // How often the connection came up, as the station saw it.
    int ups = 0;
};

} // namespace

class TstPin3d : public QObject {
    Q_OBJECT

private slots:
    void stationIsAMediumWithOnePosition()
    {
        Pin3D station;
        QCOMPARE(station.ioTag(), QStringLiteral("Pin3D"));
        QCOMPARE(station.ioType(), Io::IONONE);
        QCOMPARE(station.teachCells(), QList<Cell *>{station.cell0()});
        QCOMPARE(station.cell0()->cellLongTag(), QStringLiteral("Pin3D::Pin3D"));
        QVERIFY(station.ack().isEmpty());
        QVERIFY(!station.isOnline());
        QVERIFY(!station.isWorking());
    }

    void optionChangesReachOnlyARunningClient()
    {
        Pin3dRig rig;
        // Before the thread runs nothing is queued for it: each change would stay queued.
        for (int i = 0; i < 1000; ++i)
            emit rig.option.updated();
        QVERIFY(rig.open());
        QCoreApplication::processEvents();
        QTest::qWait(100);
        QCOMPARE(rig.log.count(QStringLiteral("config updated"), QtInfoMsg), 0);
        // A running client re-reads its settings on each change.
        emit rig.option.updated();
        QTRY_COMPARE(rig.log.count(QStringLiteral("config updated"), QtInfoMsg), 1);
    }

    void okReplyPassesThroughBusy()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        QStringList acks;
        connect(
            &rig.station, &Pin3D::ackChanged, &rig.station, [&] { acks << rig.station.ack(); },
            Qt::DirectConnection);
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
        QCOMPARE(acks, (QStringList{"#BUSY", "#OK", "#BUSY", "#OK"}));
        QVERIFY(!rig.station.isBusy());
        QTRY_COMPARE(rig.service.received(), QByteArray("3D3D"));
        // Another answer text is passed on unchanged.
        rig.service.setMode(Pin3dTestService::Mode::Answer, "#NG pin 7", 50);
        QCOMPARE(rig.station.do3d(), QStringLiteral("#NG pin 7"));
    }

    void noThreadAndNoService()
    {
        {
            Pin3dRig rig;
            // The thread is not started: the station says so and its close does not wait.
            QCOMPARE(rig.station.do3d(), QStringLiteral("#NOTHREAD"));
            QCOMPARE(rig.log.count("Pin3D Thread is dead.", QtCriticalMsg), 1);
            rig.station.ioClose();
            QCOMPARE(rig.log.count("wait for pin3d thread to end.", QtInfoMsg), 0);
            QCOMPARE(rig.log.count("Background pin3d thread ended, pin3d Done!", QtInfoMsg), 1);
        }
        {
            Pin3dRig rig;
            rig.service.stop();
            QVERIFY(!rig.open());
            QTRY_VERIFY(rig.station.isWorking());
            QCOMPARE(rig.station.do3d(), QStringLiteral("#DEAD"));
            QCOMPARE(rig.log.count("Pin3D is dead.", QtCriticalMsg), 1);
            QTRY_VERIFY(rig.log.count("SOCKET ERROR: Connection refused", QtDebugMsg) >= 1);
            QCOMPARE(rig.service.received(), QByteArray());
        }
    }

    void reconnectsAfterTheServiceComesBack()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        rig.service.stop();
        QTRY_VERIFY(!rig.station.isOnline());
        QTRY_VERIFY(rig.log.count("SOCKET ERROR: Connection refused", QtDebugMsg) >= 2);
        rig.service.restart();
        QVERIFY(rig.upAgain(1));
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
    }

    void optionsUpdateMovesToTheNewPort()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        Pin3dTestService other;
        other.setMode(Pin3dTestService::Mode::Answer, "#OTHER");
        rig.option.setPin3dPort(other.port());
        emit rig.option.updated();
        QVERIFY(rig.upAgain(1));
        QTRY_COMPARE(other.connections(), 1);
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OTHER"));
        QCOMPARE(rig.service.received(), QByteArray());

        // A port that is no TCP port is refused and not tried.
        rig.option.setPin3dPort(70000);
        emit rig.option.updated();
        QTRY_VERIFY(rig.log.count("pin3d port out of range:", QtCriticalMsg, true) >= 1);
        QTRY_VERIFY(!rig.station.isOnline());
        QTRY_COMPARE(other.connections(), 1);
    }

    void unrelatedOptionChangeKeepsTheLink()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        // Every bulk change announces itself to the client; only the station's address
        // moves the link, so a check right after another change is answered.
        rig.option.setSpeed(2);
        rig.option.setPin3dStabilizationTime(300);
        emit rig.option.updated();
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
        emit rig.option.updated();
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
        QVERIFY(rig.station.isOnline());
        QTRY_COMPARE(rig.service.connections(), 1);
        QCOMPARE(rig.ups, 1);
    }

    void silentServiceIsBoundedAndLateReplyIgnored()
    {
        Pin3dRig rig(300);
        QVERIFY(rig.open());
        rig.service.setMode(Pin3dTestService::Mode::Stall);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.station.do3d(), QStringLiteral("#TIMEOUT"));
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!rig.station.isBusy());
        // The "#OK" for the given-up request comes late: it must not answer the next one,
        // whose "#NG" comes 100 ms after it, well inside the limit however loaded the
        // machine (at 300 ms a late timer would take the answer for a silence).
        rig.service.push("#OK");
        rig.station.setReplyLimitMs(10000);
        rig.service.setMode(Pin3dTestService::Mode::Answer, "#NG", 100);
        QVERIFY(rig.upAgain(1));
        QCOMPARE(rig.station.do3d(), QStringLiteral("#NG"));
        QTRY_COMPARE(rig.service.connections(), 2);
    }

    void unsolicitedReplyIsNotTaken()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        // Online is the client's view; the service may not have taken the connection yet,
        // and a push before that reaches nobody.
        QTRY_COMPARE(rig.service.connections(), 1);
        rig.service.push("#OK");
        QTRY_COMPARE(rig.log.count("pin3d unsolicited reply dropped:", QtWarningMsg), 1);
        rig.service.setMode(Pin3dTestService::Mode::Answer, "#NG", 100);
        QCOMPARE(rig.station.do3d(), QStringLiteral("#NG"));
    }

    void haltEndsTheWait()
    {
        ActiveObject active;
        objectRegistry.activeObject = &active;
        Pin3dRig rig(20000);
        QVERIFY(rig.open());
        rig.service.setMode(Pin3dTestService::Mode::Stall);
        std::unique_ptr<QThread> halter(QThread::create([&] {
            QThread::msleep(200);
            active.setIsHalting(true);
        }));
        halter->start();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.station.do3d(), QStringLiteral("#HALT"));
        QVERIFY(clock.elapsed() < 5000);
        halter->wait();
        objectRegistry.activeObject = nullptr;
    }

    void droppedPeerAnswersAtOnce()
    {
        Pin3dRig rig(20000);
        QVERIFY(rig.open());
        rig.service.setMode(Pin3dTestService::Mode::Close);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.station.do3d(), QStringLiteral("#DEAD"));
        QVERIFY(clock.elapsed() < 5000);
        QTRY_VERIFY(rig.log.count("SOCKET ERROR: Remote host closed", QtDebugMsg) >= 1);
        // The program goes on: the client reconnects and the next request is answered.
        rig.service.setMode(Pin3dTestService::Mode::Answer, "#OK");
        QVERIFY(rig.upAgain(1));
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
    }

    void splitReplyFirstPartEndsTheWait()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        rig.service.setMode(Pin3dTestService::Mode::Split, "#OK", 200);
        QCOMPARE(rig.station.do3d(), QStringLiteral("#"));
        // The rest is no answer to anything.
        QTRY_COMPARE(rig.log.count("pin3d unsolicited reply dropped:", QtWarningMsg), 1);
        rig.service.setMode(Pin3dTestService::Mode::Answer, "#OK");
        QCOMPARE(rig.station.do3d(), QStringLiteral("#OK"));
    }

    void requestFromAnotherThreadIsSentOnTheClientThread()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        // Called here, not on the client thread: the client carries it over to its own.
        rig.client->onNew3D();
        QTRY_COMPARE(rig.service.received(), QByteArray("3D"));
        // The station asked for nothing, so the reply is not taken as an answer.
        QTRY_COMPARE(rig.log.count("pin3d reply without a request dropped:", QtWarningMsg), 1);
        QVERIFY(rig.station.ack().isEmpty());
    }

    void closeEndsTheClientThread()
    {
        Pin3dRig rig;
        QVERIFY(rig.open());
        rig.station.ioClose();
        QVERIFY(!rig.station.isWorking());
        QVERIFY(rig.thread.wait(2000));
        QCOMPARE(rig.log.count("pin3d ending timed out.", QtCriticalMsg), 0);
        QCOMPARE(rig.log.count("stopping socket", QtInfoMsg), 1);
        // Never restarted: the station now says the thread is gone.
        QCOMPARE(rig.station.do3d(), QStringLiteral("#NOTHREAD"));
    }

    void closeGivesUpOnAThreadThatDoesNotEnd()
    {
        XLogCapture log;
        Pin3D station;
        station.setCloseLimits(50, 300);
        QSemaphore release;
        std::unique_ptr<QThread> stuck(QThread::create([&] { release.acquire(); }));
        connect(stuck.get(), &QThread::started, &station, &Pin3D::onStarted, Qt::DirectConnection);
        connect(stuck.get(), &QThread::finished, &station, &Pin3D::onFinished, Qt::DirectConnection);
        stuck->start();
        QTRY_VERIFY(station.isWorking());
        QElapsedTimer clock;
        clock.start();
        station.ioClose();
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(log.count("pin3d ending timed out.", QtCriticalMsg), 1);
        QCOMPARE(log.count("Background pin3d thread ended, pin3d Done!", QtInfoMsg), 1);
        release.release();
        QVERIFY(stuck->wait(5000));
        QVERIFY(!station.isWorking());
    }
};

QTEST_GUILESS_MAIN(TstPin3d)
#include "tst_pin3d.moc"
