/*
 * Each in-process test provokes one outcome and reads it from the return value and the captured
 * log. A card entry is made to fail by name through shimTest, while a CardTap changes what the
 * cards report or fails the n-th call. The tests that start the program give it an Installation
 * with its own configuration and judge it by exit code and log file. Expected boxes are compared
 * as whole texts, so a changed wording in the checks must be changed here too.
 */
#include "CardTap.h"
#include "CardWorld.h"

#include "app/CardBringUp.h"
#include "driver/Adlink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Installation.h"

// The cards at start-up: the checks of the installed cards and the driver's start, in
// this process on the simulated cards, and their ends in the real program.
namespace {

const QString program = QStringLiteral(HALVORIN_EXE);
// The text ends inside [General], so a line appended by a test, such as shimmed_card=false, still
// belongs to that section until a new header follows.
const QString simulatedConfig =
    QStringLiteral("[General]\ncamera_lower_use=Fake\ncamera_upper_use=Fake\nfast_forward=1\n");

// The boxes shown while one of these lives, as "title: text".
QStringList boxes(const XLogCapture &log)
{
    QStringList shown;
    // The prefix "message box " has 12 characters, so mid(12) turns "message box Error: x" into
    // "Error: x". Prefix and number must change together.
    for (const XLogCapture::Record &record : log.records())
        if (record.type == QtCriticalMsg && record.text.startsWith(QLatin1String("message box ")))
            shown << record.text.mid(12);
    return shown;
}

} // namespace

class TstCardBringUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void simulatedCardsPass();
    void failedCheckEndsWithItsBox_data();
    void failedCheckEndsWithItsBox();
    void wrongInstallationEndsWithItsBox_data();
    void wrongInstallationEndsWithItsBox();
    void failingCardCallStopsTheDriverStart_data();
    void failingCardCallStopsTheDriverStart();
    void programWithoutCardLibrary();
    void programWithBadCardEntry();
    void programBringsTheCardsUpAndDown();

private:
    // Built once and shared by all rows; init does not rebuild it.
    std::unique_ptr<CardWorld> m_world;
};

void TstCardBringUp::initTestCase()
{
    qputenv("TOVRA_HEADLESS_BOXES", "1");
    m_world = std::make_unique<CardWorld>(0.0);
    // A missing program is reported here at once, and Qt Test then skips the test functions
    // instead of letting the program tests wait for a process that cannot start.
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
}

void TstCardBringUp::init()
{
    // Cleared before the library is loaded, because a row of failedCheckEndsWithItsBox leaves its
    // entry failing.
    shimTest::clearFailures();
    QCOMPARE(CardBringUp::loadLibrary(true), 0);
}

void TstCardBringUp::simulatedCardsPass()
{
    XLogCapture log;
    QCOMPARE(CardBringUp::checkCards(), 0);
    QVERIFY(boxes(log).isEmpty());
    // 3 has bits 0 and 1 set, one for each of the boards 0 and 1. Their axes follow on from each
    // other: 8 starting at 0, then 4 starting at 8, which gives the 12 axis lines counted below.
    QCOMPARE(log.count(QStringLiteral("APS boardID_InBits 3"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("board no 0 card_name 14 startAxisID 0 TotalAxisNo 8"), QtDebugMsg), 1);
    QCOMPARE(log.count(QStringLiteral("board no 1 card_name 14 startAxisID 8 TotalAxisNo 4"), QtDebugMsg), 1);
    QCOMPARE(log.count(QStringLiteral("board no 1 info 21 0"), QtDebugMsg), 1);
    QCOMPARE(log.count(QStringLiteral("axisID "), QtInfoMsg), 12);
}

void TstCardBringUp::failedCheckEndsWithItsBox_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("box");
    // %1 takes the call with its argument names and %2 the entry's name, while [-1] is the code
    // that failedCheckEndsWithItsBox injects.
    const QString check = QStringLiteral("Error: ANY-CHECK-EQ ERROR (ERR_NoError)[0] ne (%1)[-1] :\n%2 .");
    QTest::newRow("APS_initial") << QByteArray("APS_initial")
                                 << check.arg("APS_initial(&boardID_InBits, 0)", "APS_initial");
    QTest::newRow("APS_get_card_name") << QByteArray("APS_get_card_name")
                                       << check.arg("APS_get_card_name(i, &card_name)", "APS_get_card_name");
    QTest::newRow("APS_get_first_axisId")
        << QByteArray("APS_get_first_axisId")
        << check.arg("APS_get_first_axisId(i, &startAxisID, &TotalAxisNo)", "APS_get_first_axisId");
    QTest::newRow("APS_get_device_info")
        << QByteArray("APS_get_device_info")
        << check.arg("APS_get_device_info(i, inf, &info)", "APS_get_device_info");
    QTest::newRow("APS_get_axis_info")
        << QByteArray("APS_get_axis_info")
        << check.arg("APS_get_axis_info(axisID, &boardID, &axisNo, &portID, &moduleID)", "APS_get_axis_info");
    // This entry answers a version and not an error code, so the check is on its sign: -1 makes 0
    // <= version false, shown as [0] against the expected [1].
    QTest::newRow("driver version")
        << QByteArray("APS_device_driver_version")
        << QStringLiteral("Error: ANY-CHECK-EQ ERROR (true)[1] ne (0 <= device_driver_version)[0] :\n"
                          "APS_device_driver_version(0) = (-1) < 0 .");
}

void TstCardBringUp::failedCheckEndsWithItsBox()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, box);
    // The failure stays in force until init clears it for the next row.
    QVERIFY(shimTest::failEntry(entry.constData(), -1));
    XLogCapture log;
    QCOMPARE(CardBringUp::checkCards(), 1);
    QCOMPARE(boxes(log), QStringList{box});
}

void TstCardBringUp::wrongInstallationEndsWithItsBox_data()
{
    QTest::addColumn<qint32>("boardBits");
    QTest::addColumn<qint32>("cardName");
    QTest::addColumn<QString>("box");
    // 7 is boards 0, 1 and 2, and 1 is board 0 alone; both differ from the expected 3. The last
    // row keeps 3, so it gets past the board check and fails on the card name, 13 where the
    // simulated cards report 14.
    QTest::newRow("third board") << 7 << 14
                                 << "Error: ANY-CHECK-EQ ERROR (3)[3] ne (boardID_InBits)[7] :\n"
                                    "Wrong Adlink cards installation. .";
    QTest::newRow("one board") << 1 << 14
                               << "Error: ANY-CHECK-EQ ERROR (3)[3] ne (boardID_InBits)[1] :\n"
                                  "Wrong Adlink cards installation. .";
    QTest::newRow("other card") << 3 << 13
                                << "Error: Failed to init APS Module; card (0) card_name (13) != "
                                   "DEVICE_NAME_AMP_20408C.";
}

void TstCardBringUp::wrongInstallationEndsWithItsBox()
{
    QFETCH(qint32, boardBits);
    QFETCH(qint32, cardName);
    QFETCH(QString, box);
    CardTap tap;
    tap.boardBits = boardBits;
    tap.cardName = cardName;
    XLogCapture log;
    QCOMPARE(CardBringUp::checkCards(), 1);
    QCOMPARE(boxes(log), QStringList{box});
    // What was found is in the log where it is seen.
    const int boards = qPopulationCount(quint32(boardBits));
    // Five lines are logged per board: bits 7 give 15 and bits 1 give 5, both at debug level and
    // again as critical. With the right boards but a wrong card name there are 10 debug lines and
    // no critical ones.
    QCOMPARE(log.count(QStringLiteral("board no "), QtCriticalMsg), boardBits == 3 ? 0 : 5 * boards);
    QCOMPARE(log.count(QStringLiteral("board no "), QtDebugMsg), 5 * boards);
}

void TstCardBringUp::failingCardCallStopsTheDriverStart_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<qint32>("code");
    // n counts card calls from 1, and 0 lets all of them pass. The larger numbers are positions in
    // the present start sequence, so adding or removing a card call in the driver's start shifts
    // which call a row hits. The codes cover negative and positive results.
    QTest::newRow("first board parameter") << 1 << -1;
    QTest::newRow("an axis parameter") << 500 << -2;
    QTest::newRow("a servo on") << 895 << 3;
    QTest::newRow("a read") << 1000 << -1;
    QTest::newRow("none") << 0 << 0;
}

void TstCardBringUp::failingCardCallStopsTheDriverStart()
{
    QFETCH(int, n);
    QFETCH(qint32, code);
    CardTap tap;
    if (n > 0)
        tap.failCall(n, code);
    XLogCapture log;
    std::unique_ptr<Adlink> adlink(CardBringUp::startDriver());
    if (n == 0) {
        QVERIFY(adlink);
        QCOMPARE(objectRegistry.adlink, adlink.get());
        QVERIFY(boxes(log).isEmpty());
        // Counted while the driver is still alive, so calls made by its destruction are not part
        // of the 1211.
        QCOMPARE(tap.calls.size(), 1211);
        // The registry points to the object that adlink owns; it is cleared before the return
        // destroys that object, so no dangling pointer is left for later rows.
        objectRegistry.adlink = nullptr;
        return;
    }
    QVERIFY(!adlink);
    // A failed start returns null, but the registry can still hold the driver object, so it is
    // deleted through the registry.
    delete objectRegistry.adlink;
    objectRegistry.adlink = nullptr;
    // The failing call must be the last one. Since the driver was deleted just before, this also
    // rules out card calls from its destructor.
    QCOMPARE(tap.calls.size(), n);
    QCOMPARE(
        boxes(log),
        QStringList{QStringLiteral("Fatal Error!: Wrong (ADLINK ERROR! CODE: %1) with Adlink initialization.")
                        .arg(code)});
}

void TstCardBringUp::programWithoutCardLibrary()
{
    Installation inst;
    inst.writeConfig(simulatedConfig + QStringLiteral("shimmed_card=false\n"));
    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString log = inst.log();
    QVERIFY2(log.contains(
                 QStringLiteral("> message box Error: Failed to APS_init(); Install ADLINK Drivers first.")),
             qPrintable(log));
    // programBringsTheCardsUpAndDown waits for this line as the sign of a completed start, so here
    // it must be absent.
    QVERIFY(!log.contains(QStringLiteral("app exec get")));
}

void TstCardBringUp::programWithBadCardEntry()
{
    Installation inst;
    // The [b208] header ends the [General] section, so shimmed_card has to stand before it.
    inst.writeConfig(simulatedConfig + QStringLiteral("shimmed_card=true\n[b208]\nPRB_DI_LOGIC=1.5\n"));
    QProcess process;
    inst.start(process);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // On Unix an exit code keeps only its low eight bits, so a return of -1 also arrives as 255.
    QCOMPARE(process.exitCode(), 255);
    const QString log = inst.log();
    QVERIFY2(log.contains(QStringLiteral("> message box Fatal Error!: Wrong (bad entry: b208, PRB_DI_LOGIC, "
                                         "0.) with Adlink initialization.")),
             qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("app exec get")));
}

void TstCardBringUp::programBringsTheCardsUpAndDown()
{
    Installation inst;
    inst.writeConfig(simulatedConfig + QStringLiteral("shimmed_card=true\n"));
    QProcess process;
    inst.start(process);
    // The program keeps running after a good start, so the log is polled instead of waiting for an
    // exit.
    QTRY_VERIFY_WITH_TIMEOUT(inst.log().contains(QStringLiteral("app exec get")), 30000);
    const QString log = inst.log();
    QVERIFY(log.contains(QStringLiteral("> APS boardID_InBits 3")));
    QVERIFY(log.contains(QStringLiteral("> using b204 1 b208 0")));
    QVERIFY(log.contains(QStringLiteral("> adlink clear output")));
    QVERIFY(!log.contains(QStringLiteral("message box")));
    // On Unix this sends SIGTERM, which the program must turn into an orderly end: exit code 0 and
    // the shutdown line. The log is read again below because that line comes after the first copy.
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(inst.log().contains(QStringLiteral("Shutdown with code: 0.")));
    // Start-up and shut-down call only simulated entries: a stub logs "No.".
    QVERIFY(!inst.log().contains(QStringLiteral("No. qint32 ")));
}

QTEST_MAIN(TstCardBringUp)
#include "tst_cardbringup.moc"
