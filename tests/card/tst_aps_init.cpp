#include "CardWorld.h"

#include <QTest>

// The table is process-wide and filled once, so this executable walks the one order
// start-up can see: a failed library load first, then the simulator.
class TstApsInit : public QObject {
    Q_OBJECT

private slots:
    void withoutLibraryFails();
    void simulatorFillsEverySlot();
    void errorTexts_data();
    void errorTexts();
};

void TstApsInit::withoutLibraryFails()
{
    XLogCapture log;
    QCOMPARE(APS_init(false), -1);
    QCOMPARE(log.count(QStringLiteral("APS168x64.dll is missing."), QtCriticalMsg), 1);
    QCOMPARE(log.count(QStringLiteral("APS populate_apis() failed."), QtCriticalMsg), 1);
    QVERIFY(apsErrorTexts.isEmpty());
    for (int i = 0; i < int(ApsEntry::Count); ++i)
        QVERIFY2(!apsEntrySlot(ApsEntry(i)), apsEntryName(ApsEntry(i)));
}

void TstApsInit::simulatorFillsEverySlot()
{
    XLogCapture log;
    QCOMPARE(APS_init(true), 0);
    QCOMPARE(log.count(QStringLiteral("APS Shimming."), QtWarningMsg), 1);
    QCOMPARE(int(ApsEntry::Count), 505);
    for (int i = 0; i < int(ApsEntry::Count); ++i)
        QVERIFY2(apsEntrySlot(ApsEntry(i)), apsEntryName(ApsEntry(i)));
    QCOMPARE(aps().APS_device_driver_version(0), 0);
    QCOMPARE(apsErrorTexts.size(), 196);
}

void TstApsInit::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("success") << 0 << "ERR_NoErrorSuccess, No error";
    QTest::newRow("timeout") << -9 << "ERR_TimeOutFunction timeout.";
    QTest::newRow("in process") << -15 << "ERR_CommandInProcessThe previous command is in process.";
    QTest::newRow("no servo on") << -911 << "ERR_NO_SERVO_ONNot in servo on status";
    QTest::newRow("axis index") << -2001 << "MKERR_AXIS_INDEXAxis range error";
    QTest::newRow("vm") << -2022 << "MKERR_VM_INVALIDMaximum velocity invalid. (vm > 0)";
    QTest::newRow("servo off") << -2031 << "MKERR_AX_DISABLEAxis is disable (Servo off)";
    QTest::newRow("no description") << -2053 << "MKERR_ENGAGE_RATE";
    QTest::newRow("last") << -2903 << "MKERR_TIME_INTERVATime interval error";
    QTest::newRow("undocumented") << -26 << "";
}

void TstApsInit::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(apsErrorText(code), text);
    QCOMPARE(apsErrorTexts.size(), 196);
}

QTEST_GUILESS_MAIN(TstApsInit)
#include "tst_aps_init.moc"
