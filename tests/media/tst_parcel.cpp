/*
 * Exercises Parcel as a record: its starting values, which setters mark it dirty, the blocking
 * wait for socket vision, its debug text and the lookup of media, cells and list entries by id.
 * Table-driven cases take their rows from a slot of the same name ending in _data and reach
 * properties by name through Qt's property system. The wait cases drive the status from a second
 * thread or leave it at running, and depend on two pieces of process-wide state, an environment
 * variable and the object registry, which they put back afterwards. Failures are recognised by the
 * exact brief text of the thrown Ex.
 */
#include "media/Parcel.h"

#include "CardWorld.h"
#include "MediaWorld.h"
#include "core/ActiveObject.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

class TstParcel : public QObject {
    Q_OBJECT

private slots:
    void newRecord();
    void dirtySetters_data();
    void dirtySetters();
    void plainSettersLeaveDirtyAlone_data();
    void plainSettersLeaveDirtyAlone();
    void waitReturnsUnlessRunning();
    void waitEndsWhenVisionFinishes();
    void waitTimesOut();
    void waitGoesOnWithTimeoutSwitchedOff_data();
    void waitGoesOnWithTimeoutSwitchedOff();
    void waitEndsOnHalt();
    void debugText();
    void mediumResolvers();
    void namePropertiesOfNewParcelAreEmpty();
    void listResolverText_data();
    void listResolverText();
};

void TstParcel::newRecord()
{
    Parcel parcel(5, nullptr);
    QCOMPARE(parcel.parcelId(), 5);
    QCOMPARE(parcel.retCode(), -1);
    QCOMPARE(parcel.pin3d(), -1);
    // An unknown property name yields an invalid QVariant, whose toInt() is 0, so comparing with
    // -1 also catches a name that is misspelt or no longer declared.
    for (const char *name :
         {"outNozzleId", "inNozzleId", "idDestSocket", "idDestDevice", "idDevice", "idSocket", "idOutCell",
          "idOut", "idDestCell", "idDestOut", "idInCell", "idIn", "mark", "embed", "redoCount"})
        QCOMPARE(parcel.property(name).toInt(), -1);
    QVERIFY(parcel.pickAt().isNull() && parcel.startAt().isNull() && parcel.stopAt().isNull() &&
            parcel.placeAt().isNull());
    QVERIFY(!parcel.isDirty());
    QCOMPARE(parcel.cvSocketStatus(), 0);
    QCOMPARE(parcel.cvOutCellStatus(), 0);
    QCOMPARE(Parcel().parcelId(), -1);
}

void TstParcel::dirtySetters_data()
{
    // The "same" column must hold the value a new Parcel starts with, because the test expects no
    // change signal when it is written. "other" must differ from it.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("same");
    QTest::addColumn<QVariant>("other");
    QTest::newRow("retCode") << QByteArray("retCode") << QVariant(-1) << QVariant(0);
    QTest::newRow("idIn") << QByteArray("idIn") << QVariant(-1) << QVariant(2);
    QTest::newRow("pickAt") << QByteArray("pickAt") << QVariant(QDateTime())
                            << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    Ack ack;
    ack.setX(1.5);
    QTest::newRow("offsetSocket") << QByteArray("offsetSocket") << QVariant::fromValue(Ack())
                                  << QVariant::fromValue(ack);
    QTest::newRow("isDone") << QByteArray("isDone") << QVariant(false) << QVariant(true);
    QTest::newRow("redoCount") << QByteArray("redoCount") << QVariant(-1) << QVariant(1);
}

// A write of the same value still tells the store the record was touched.
void TstParcel::dirtySetters()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, same);
    QFETCH(QVariant, other);
    Parcel parcel(5, nullptr);
    QSignalSpy dirty(&parcel, &Parcel::isDirtyChanged);
    // The leading "2" is the code the SIGNAL() macro puts before a signature; the string form of
    // QSignalSpy needs it. For retCode the result is "2retCodeChanged()".
    QSignalSpy changed(&parcel, QByteArray("2" + property + "Changed()").constData());
    // setProperty() returns true only for a declared property, so a mistyped row name fails here
    // instead of creating a dynamic property.
    QVERIFY(parcel.setProperty(property, same));
    QCOMPARE(dirty.count(), 1);
    QVERIFY(parcel.isDirty());
    QCOMPARE(changed.count(), 0);

    parcel.setIsDirty(false);
    // Cleared after the flag is reset, so that a signal sent by the reset itself is not counted
    // below.
    dirty.clear();
    QVERIFY(parcel.setProperty(property, other));
    QCOMPARE(dirty.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(parcel.property(property), other);

    // Already dirty: no second announcement.
    QVERIFY(parcel.setProperty(property, same));
    QCOMPARE(dirty.count(), 1);
    // Going back from "other" to "same" is a real change, so this count rises to 2 while the dirty
    // count stays at 1.
    QCOMPARE(changed.count(), 2);
}

void TstParcel::plainSettersLeaveDirtyAlone_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("fuzzySame");
    QTest::newRow("pin3d") << QByteArray("pin3d") << QVariant(0) << QVariant(0);
    // 2.5 + 1e-14 is a different double from 2.5, yet close enough that the setter must treat it
    // as equal. A plain inequality test in the setter would announce a second change.
    QTest::newRow("duration") << QByteArray("duration") << QVariant(2.5) << QVariant(2.5 + 1e-14);
    QTest::newRow("sessionName") << QByteArray("sessionName") << QVariant("S1") << QVariant("S1");
    QTest::newRow("parcelId") << QByteArray("parcelId") << QVariant(9) << QVariant(9);
}

void TstParcel::plainSettersLeaveDirtyAlone()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, fuzzySame);
    Parcel parcel(5, nullptr);
    QSignalSpy dirty(&parcel, &Parcel::isDirtyChanged);
    QSignalSpy changed(&parcel, QByteArray("2" + property + "Changed()").constData());
    QVERIFY(parcel.setProperty(property, value));
    QVERIFY(parcel.setProperty(property, fuzzySame));
    // Two writes, one signal: the first value differs from the starting one, the second counts as
    // the same.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(dirty.count(), 0);
    QVERIFY(!parcel.isDirty());
}

// Not yet started or done, the wait returns at once. Its limit of 0 ms throws the
// time-out as soon as it has waited once, so returning without an exception is what
// shows it never waited.
void TstParcel::waitReturnsUnlessRunning()
{
    // A value inherited from the shell could switch the time-out off, and a wait entered by
    // mistake would then hang instead of throwing.
    qunsetenv("TOVRA_NOCVTO");
    Parcel parcel(5, nullptr);
    parcel.setCvSocketWaitLimit(0);
    for (int status : {0, 2}) {
        parcel.setCvSocketStatus(status);
        QVERIFY_THROWS_NO_EXCEPTION(parcel.waitCvSocketDone());
        QCOMPARE(parcel.cvSocketStatus(), status);
    }
}

void TstParcel::waitEndsWhenVisionFinishes()
{
    Parcel parcel(5, nullptr);
    parcel.setCvSocketStatus(1);
    // The main thread is blocked inside the wait, so the status has to change from another thread.
    // It goes from 1, running, to 2, done, after 50 ms.
    std::unique_ptr<QThread> vision(QThread::create([&] {
        QThread::msleep(50);
        parcel.setCvSocketStatus(2);
    }));
    vision->start();
    parcel.waitCvSocketDone();
    QCOMPARE(parcel.cvSocketStatus(), 2);
    // Joined before the scope ends, since destroying a QThread that is still running aborts the
    // program.
    vision->wait();
}

void TstParcel::waitTimesOut()
{
    qunsetenv("TOVRA_NOCVTO");
    Parcel parcel(5, nullptr);
    parcel.setInNozzleId(2);
    parcel.setCvSocketStatus(1);
    parcel.setCvSocketWaitLimit(30);
    QElapsedTimer clock;
    clock.start();
    try {
        parcel.waitCvSocketDone();
        // Reached only if the wait returns normally although the status never leaves 1.
        QFAIL("no time-out");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), QStringLiteral("cv is timeout; parcel (5), nozzle (2), status (1)."));
    }
    QVERIFY(clock.elapsed() >= 30);
}

void TstParcel::waitGoesOnWithTimeoutSwitchedOff_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("goesOn");
    // The match is exact: only "OFF" in capitals with nothing after it keeps the wait going. The
    // other two rows must still time out.
    QTest::newRow("OFF") << QByteArray("OFF") << true;
    QTest::newRow("lower case") << QByteArray("off") << false;
    QTest::newRow("trailing blank") << QByteArray("OFF ") << false;
}

void TstParcel::waitGoesOnWithTimeoutSwitchedOff()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, goesOn);
    qputenv("TOVRA_NOCVTO", value);
    Parcel parcel(5, nullptr);
    parcel.setCvSocketStatus(1);
    parcel.setCvSocketWaitLimit(10);
    std::unique_ptr<QThread> vision(QThread::create([&] {
        // 200 ms against a limit of 10 ms leaves room for many expired periods, so more than two
        // critical records can be expected even on a slow machine.
        QThread::msleep(200);
        parcel.setCvSocketStatus(2);
    }));
    vision->start();
    XLogCapture log;
    bool threw = false;
    try {
        parcel.waitCvSocketDone();
    } catch (const Ex &) {
        threw = true;
    }
    // Join and clean up before the checks: a failing QCOMPARE returns from the function at once,
    // which would leave the thread running and the variable set for later tests. When the wait
    // throws early, the thread is still asleep here.
    vision->wait();
    qunsetenv("TOVRA_NOCVTO");
    QCOMPARE(threw, !goesOn);
    if (goesOn)
        QVERIFY2(log.count(QStringLiteral("cv is timeout; parcel (5)"), QtCriticalMsg) > 2,
                 "the critical record repeats while the wait goes on");
}

void TstParcel::waitEndsOnHalt()
{
    ActiveObject activeObject;
    objectRegistry.activeObject = &activeObject;
    Parcel parcel(5, nullptr);
    parcel.setCvSocketStatus(1);
    // Halting is set before the wait starts and the status stays at 1, so the exception must come
    // from the halt check and carry its own error code, not the generic one of a time-out.
    activeObject.setIsHalting(true);
    try {
        parcel.waitCvSocketDone();
        QFAIL("no halt");
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_USER_HALT);
        QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (socket cv)"));
    }
    // The registry holds a bare pointer to a local object, so it is reset before that object is
    // destroyed.
    objectRegistry.activeObject = nullptr;
}

void TstParcel::debugText()
{
    Parcel parcel(7, nullptr);
    parcel.setRetCode(3);
    parcel.setPickAt(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    const QString text = parcel.debugText();
    // Only the head and the tail are compared; the rest of the offsetSocket text is left open.
    // isDirty is 1 because the two setters above marked the record, and null times print as empty
    // text.
    QVERIFY2(
        text.startsWith(QStringLiteral("parcelId 7, isDirty 1, pickAt Wed Mar 4 05:06:07 2026, startAt , "
                                       "stopA , placeAt , outNozzleId -1, inNozzleId -1, idDestSocke -1, "
                                       "idDestDevice -1, idDevice -1, idSocket -1, idOutCell -1, idOu -1, "
                                       "idDestCell -1, idDestOut -1, idInCell -1, idIn -1, retCod 3, "
                                       "mark -1, embed -1, offsetSocket {\n    \"a\": 0,")),
        qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("}\n, redoCount -1,")));
    QString streamed;
    QDebug(&streamed) << parcel;
    // Trimmed on both sides because QDebug may add a trailing blank.
    QCOMPARE(streamed.trimmed(), text.trimmed());
}

void TstParcel::mediumResolvers()
{
    MediaWorld world;
    Parcel parcel(5, nullptr);
    parcel.setIdIn(Io::IOIDTRAYM);
    parcel.setIdInCell(2);
    parcel.setIdOut(Io::IOIDTRAYNG);
    parcel.setIdOutCell(0);
    parcel.setIdDestOut(Io::IOIDREELOUT);
    parcel.setIdDestCell(0);
    QCOMPARE(parcel.ptIn(), &world.trayM);
    QCOMPARE(parcel.ptInCell(), world.trayM.cell(2));
    QCOMPARE(parcel.property("In").toString(), QStringLiteral("TrayM"));
    QCOMPARE(parcel.property("InCell").toString(), QStringLiteral("TrayM::Cell2"));
    QCOMPARE(parcel.property("Out").toString(), QStringLiteral("TrayNG"));
    QCOMPARE(parcel.property("OutCell").toString(), QStringLiteral("TrayNG::Cell0"));
    QCOMPARE(parcel.property("DestOut").toString(), QStringLiteral("ReelOut"));
    QCOMPARE(parcel.property("DestCell").toString(), QStringLiteral("ReelOut::Cell0"));

    // Gives the brief of the exception, or an empty string if nothing was thrown, so a resolver
    // that wrongly succeeds fails the comparison.
    const auto briefOf = [](auto resolve) {
        try {
            resolve();
        } catch (const Ex &ex) {
            return ex.brief();
        }
        return QString();
    };
    // TrayM has 3 cells, so 2 is the last valid id and 3 the first one refused.
    parcel.setIdInCell(3);
    QCOMPARE(briefOf([&] { parcel.ptInCell(); }), QStringLiteral("!_cells.length() [3] <= (_id) [3]"));
    parcel.setIdIn(8);
    // The cell's resolver fails at the first failing step, its medium.
    QCOMPARE(briefOf([&] { parcel.ptInCell(); }), QStringLiteral("!_inputs.length() [8] <= (_id) [8]"));
    // A negative id is refused with the same message layout as one that is too large.
    parcel.setIdOut(-1);
    QCOMPARE(briefOf([&] { parcel.ptOut(); }), QStringLiteral("!_outputs.length() [8] <= (_id) [-1]"));
    parcel.setIdDestOut(9);
    QCOMPARE(briefOf([&] { parcel.ptDestCell(); }), QStringLiteral("!_outputs.length() [8] <= (_id) [9]"));
}

// Reading a name the ids do not resolve must not throw out of the property system.
void TstParcel::namePropertiesOfNewParcelAreEmpty()
{
    MediaWorld world;
    Parcel parcel(5, nullptr);
    const QStringList names{"OutCell", "Out", "DestCell", "DestOut", "InCell", "In"};
    for (const QString &name : names) {
        const QVariant value = parcel.property(name.toLatin1().constData());
        // A declared property with no name to show gives a valid, empty string, whereas an
        // undeclared one gives an invalid QVariant. Checking validity tells the two apart.
        QVERIFY2(value.isValid(), qPrintable(name));
        QCOMPARE(value.toString(), QString());
    }
}

void TstParcel::listResolverText_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("brief");
    // An empty brief means the entry must be found. With 8 entries the valid ids run from 0 to 7,
    // and the rows cover both sides of that range.
    QTest::newRow("unit 8 of 8") << 8 << 8 << "!_devices.length() [8] <= (_id) [8]";
    QTest::newRow("unit -1") << 8 << -1 << "!_devices.length() [8] <= (_id) [-1]";
    QTest::newRow("unit 7 of 8") << 8 << 7 << "";
}

void TstParcel::listResolverText()
{
    QFETCH(int, length);
    QFETCH(int, id);
    QFETCH(QString, brief);
    QList<QObject *> units;
    for (int i = 0; i < length; ++i)
        units << new QObject(this);
    Parcel parcel(5, nullptr);
    try {
        QCOMPARE(parcel.entryAt(units, id, "devices"), units.at(id));
        // Getting here means no exception, which is right only for a row without a brief.
        QVERIFY(brief.isEmpty());
    } catch (const Ex &ex) {
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.brief(), brief);
    }
    // Deleting a child also removes it from its parent, so the test object will not delete the
    // units again.
    qDeleteAll(units);
}

// Runs the slots under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstParcel)
#include "tst_parcel.moc"
