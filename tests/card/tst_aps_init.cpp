/*
 * Drives APS_init() through a missing library, an unusable one and the simulator, checking its
 * return code, log messages, entry slots and error texts each time. Qt Test runs the slots in the
 * order they are declared, and later ones build on what earlier ones left behind. Both failed
 * loads must leave the table and the texts empty, so that whatever is there afterwards came from
 * the simulator. The text lookups come last because they need the texts that APS_init(true) loads.
 */
#include "CardWorld.h"

#include "core/Sys.h"

#include <QFile>
#include <QTest>

// The table is process-wide and filled once, so this executable walks the one order
// start-up can see: a failed library load first, then the simulator.
class TstApsInit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutLibraryFails();
    void incompleteLibraryIsRefused();
    void simulatorFillsEverySlot();
    void errorTexts_data();
    void errorTexts();

private:
    // Declared before sys, so it is destroyed after it and the folder outlives the object that
    // uses its path.
    QTemporaryDir installDir;
    std::unique_ptr<Sys> sys;
};

void TstApsInit::initTestCase()
{
    // The library is looked for in the installation folder only.
    QVERIFY(installDir.isValid());
    // Set before Sys is built, so the folder is known whether it is read then or later.
    qputenv("KASTU_HOME_PATH", installDir.path().toLocal8Bit());
    sys = std::make_unique<Sys>();
    objectRegistry.sys = sys.get();
    QCOMPARE(QDir(sys->pathInst()).canonicalPath(), QDir(installDir.path()).canonicalPath());
}

void TstApsInit::cleanupTestCase()
{
    // sys dies with the test object, so the global pointer is cleared first and does not dangle.
    objectRegistry.sys = nullptr;
}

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

// Any shared object in the library's place loads, but lacks the card entries.
void TstApsInit::incompleteLibraryIsRefused()
{
    const QString other = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
    if (!QFile::exists(other))
        QSKIP("no shared object to stand in for the library");
    // QFile::copy() does not overwrite, so the folder must still be without a library here. The
    // copy stays, and the simulator case then runs beside it.
    QVERIFY(QFile::copy(other, installDir.filePath(QStringLiteral("APS168x64.dll"))));
    XLogCapture log;
    QCOMPARE(APS_init(false), -1);
    QCOMPARE(log.count(QStringLiteral("APS entry missing:"), QtCriticalMsg), 43);
    QCOMPARE(log.count(QStringLiteral("APS168x64.dll is missing."), QtCriticalMsg), 0);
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
    QCOMPARE(int(ApsEntry::Count), 502);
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
    // Name and description are joined with no separator: "ERR_TimeOut" and "Function timeout."
    // become one string, while -2053 below has a name only.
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
    // Looking up a code that is not listed, such as -26, must not add an entry.
    QCOMPARE(apsErrorTexts.size(), 196);
}

QTEST_GUILESS_MAIN(TstApsInit)
#include "tst_aps_init.moc"
