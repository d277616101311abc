// Vision hub, as far as it goes: scene switches, the current scale, a match without a
// matcher.
#include "CardWorld.h"
#include "vision/XImage.h"

#include <QSignalSpy>
#include <QTest>

class TstXImage : public QObject {
    Q_OBJECT

private slots:
    void startsWithoutScene();
    void switchesScenes();
    void refusesWhatIsNoScene_data();
    void refusesWhatIsNoScene();
    void matchWithoutMatcherIsTheDefaultResult();
};

void TstXImage::startsWithoutScene()
{
    XImage hub;
    QCOMPARE(hub.snrName(), Snrr::SNR_NONE);
    QCOMPARE(hub.ppmm(), 33.0);
    QCOMPARE(hub.snr(Snrr::SNR_PIN3D)->snrName(), Snrr::SNR_PIN3D);
    QCOMPARE(hub.snr(Snrr::SNR_PIN3D)->ppmm(), 44.0);
}

void TstXImage::switchesScenes()
{
    XImage hub;
    VisionHub &asSeenBelow = hub;
    QSignalSpy scene(&hub, &XImage::snrNameChanged);
    QSignalSpy ppmm(&hub, &XImage::ppmmChanged);
    asSeenBelow.setSnrName(Snrr::SNR_ONTHEFLYR);
    QCOMPARE(asSeenBelow.snrName(), Snrr::SNR_ONTHEFLYR);
    QCOMPARE(hub.currentSnr()->snrName(), Snrr::SNR_ONTHEFLYR);
    QCOMPARE(asSeenBelow.ppmm(), 44.0);
    QCOMPARE(scene.size(), 1);
    QCOMPARE(ppmm.size(), 1);
    // The current scene again changes nothing.
    hub.setSnrName(Snrr::SNR_ONTHEFLYR);
    QCOMPARE(scene.size(), 1);
    hub.snr(Snrr::SNR_FOOTPRINT)->setPpmm(43.5);
    QVERIFY(hub.setProperty("snrName", QVariant::fromValue(Snrr::SNR_FOOTPRINT)));
    QCOMPARE(hub.property("ppmm").toDouble(), 43.5);
    QCOMPARE(scene.size(), 2);
}

void TstXImage::refusesWhatIsNoScene_data()
{
    QTest::addColumn<int>("snr");
    QTest::newRow("last") << 17;
    QTest::newRow("negative") << -1;
    QTest::newRow("far") << 1000;
}

void TstXImage::refusesWhatIsNoScene()
{
    QFETCH(int, snr);
    XImage hub;
    hub.setSnrName(Snrr::SNR_RING);
    QSignalSpy scene(&hub, &XImage::snrNameChanged);
    XLogCapture log;
    hub.setSnrName(Snrr::SNR(snr));
    QCOMPARE(hub.snrName(), Snrr::SNR_RING);
    QCOMPARE(scene.size(), 0);
    QCOMPARE(log.count(QStringLiteral("bad snr %1").arg(snr), QtCriticalMsg), 1);
}

void TstXImage::matchWithoutMatcherIsTheDefaultResult()
{
    XImage hub;
    hub.setSnrName(Snrr::SNR_REFPOINT);
    const Ack ack = hub.calc(-1, -1);
    QVERIFY(!ack.r());
    QVERIFY(!ack.ex().has_value());
    QCOMPARE(ack.parcelId(), -1);
    QCOMPARE(ack.nozzleId(), -1);
    QCOMPARE(ack, Ack());
}

QTEST_MAIN(TstXImage)
#include "tst_ximage.moc"
