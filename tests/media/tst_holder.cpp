/*
 * Checks the place that holds a part by its id: -2 or lower is free, -1 unavailable, 0 a part
 * without record, above 0 the id of a parcel record. The holder keeps a current and a last id; the
 * tests write them and compare the signals in order. The result is looked up through the id, so
 * tests of real results need a MediaWorld with parcels. Questions that end the process run in a
 * child copy of this program, steered by environment variables.
 */
#include "media/Holder.h"

#include "MediaWorld.h"
#include "media/Parcel.h"

#include <QProcess>
#include <QTest>

// The names of the signals a holder emitted, in order.
class SignalLog : public QObject {
public:
    explicit SignalLog(Holder *holder)
    {
        // The log is the context object, so its connections end with it. Tests declare it after
        // the holder, so it is destroyed first.
        connect(holder, &Holder::payloadIdChanged, this, [this] { names << "payloadIdChanged"; });
        connect(holder, &Holder::lastPayloadIdChanged, this, [this] { names << "lastPayloadIdChanged"; });
        connect(holder, &Holder::codeChanged, this, [this] { names << "codeChanged"; });
    }
    QStringList names;
};

class TstHolder : public QObject {
    Q_OBJECT

private slots:
    void predicates_data();
    void predicates();
    void setPayloadEmitsOnChangeOnly();
    void takePayloadKeepsLastPayload();
    void singleWritersTouchTheirOwnId();
    void heldParcelResult_data();
    void heldParcelResult();
    void missingRecordReadsAsNoResult();
    void parcelQuestionWithoutRecordEndsProcess_data();
    void parcelQuestionWithoutRecordEndsProcess();
    void fatalChild();
};

void TstHolder::predicates_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QList<bool>>("expected"); // empty, unEmpty, loaded, unloaded, registered, unregistered
    QTest::addColumn<int>("code");
    QTest::newRow("below free") << -5 << QList<bool>{true, false, false, true, false, true} << -2;
    QTest::newRow("free") << -2 << QList<bool>{true, false, false, true, false, true} << -2;
    // Here the pairs part: the place is not empty, yet nothing is loaded in it. isUnloaded is
    // therefore no substitute for isEmpty when looking for a free place.
    QTest::newRow("unavailable") << -1 << QList<bool>{false, true, false, true, false, true} << -2;
    // 0 is loaded but not registered: loaded holds from 0 up, registered needs an id above 0.
    QTest::newRow("part without record") << 0 << QList<bool>{false, true, true, false, false, true} << -2;
    QTest::newRow("parcel 7") << 7 << QList<bool>{false, true, true, false, true, false} << -2;
}

void TstHolder::predicates()
{
    QFETCH(int, id);
    QFETCH(QList<bool>, expected);
    QFETCH(int, code);
    Holder holder;
    holder.setPayloadId(id);
    const QList<bool> got{holder.isEmpty(),    holder.isUnEmpty(),    holder.isLoaded(),
                          holder.isUnloaded(), holder.isRegistered(), holder.isUnregistered()};
    QCOMPARE(got, expected);
    // No parcel store here: parcel 7 has no record to read, which reads as no result.
    if (id != 7)
        QCOMPARE(holder.code(), code);
    else
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("no parcel store"));
    // An id above 0 makes code() look for a record, which logs the message registered just above,
    // so that registration has to come first.
    if (id == 7)
        QCOMPARE(holder.code(), -2);
}

void TstHolder::setPayloadEmitsOnChangeOnly()
{
    Holder holder;
    QCOMPARE(holder.payloadId(), -2);
    QCOMPARE(holder.lastPayloadId(), -2);
    SignalLog log(&holder);
    // Both ids go from -2 to 7, and each change is followed by its own codeChanged, giving four
    // signals. The result is not read here, so 7 needs no record.
    holder.setPayload(7);
    QCOMPARE(log.names,
             QStringList({"payloadIdChanged", "codeChanged", "lastPayloadIdChanged", "codeChanged"}));
    log.names.clear();
    holder.setPayload(7);
    QVERIFY(log.names.isEmpty());
    QCOMPARE(holder.payloadId(), 7);
    QCOMPARE(holder.lastPayloadId(), 7);
}

void TstHolder::takePayloadKeepsLastPayload()
{
    Holder source;
    Holder dest;
    source.setPayload(7);
    SignalLog log(&source);
    // takePayload returns the id and frees the place in one step. It leaves the last id alone, so
    // the source sends one id signal and still remembers 7.
    dest.setPayload(source.takePayload());
    QCOMPARE(log.names, QStringList({"payloadIdChanged", "codeChanged"}));
    QCOMPARE(source.payloadId(), -2);
    QCOMPARE(source.lastPayloadId(), 7);
    QCOMPARE(dest.payloadId(), 7);
    QCOMPARE(dest.lastPayloadId(), 7);

    log.names.clear();
    // Taking from a free place returns -2 and changes nothing, so no signal follows.
    QCOMPARE(source.takePayload(), -2);
    QVERIFY(log.names.isEmpty());
}

void TstHolder::singleWritersTouchTheirOwnId()
{
    Holder holder;
    // Puts 3 into both ids before the log attaches, so a writer that touched the other id would
    // show in the checks below.
    holder.setPayload(3);
    SignalLog log(&holder);
    // The snapshot restores the payload alone.
    holder.setPayloadId(0);
    QCOMPARE(holder.lastPayloadId(), 3);
    holder.setLastPayloadId(9);
    QCOMPARE(holder.payloadId(), 0);
    QCOMPARE(log.names,
             QStringList({"payloadIdChanged", "codeChanged", "lastPayloadIdChanged", "codeChanged"}));
    // Reads by property name, which is a plain string: a renamed property shows up here at run
    // time, not at compile time.
    QCOMPARE(holder.property("payloadId").toInt(), 0);
    QCOMPARE(holder.property("lastPayloadId").toInt(), 9);
}

void TstHolder::heldParcelResult_data()
{
    QTest::addColumn<int>("retCode");
    QTest::addColumn<bool>("isBurnt");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<bool>("isPass");
    QTest::addColumn<bool>("critical");
    // Asking isPass of a part with result -1 logs a critical message and answers false. Result 0
    // passes, while 3 and 101 fail without a message.
    QTest::newRow("not programmed") << -1 << false << true << false << true;
    QTest::newRow("passed") << 0 << true << false << true << false;
    QTest::newRow("failed 3") << 3 << true << false << false << false;
    QTest::newRow("ended by an error") << 101 << true << false << false << false;
}

void TstHolder::heldParcelResult()
{
    QFETCH(int, retCode);
    QFETCH(bool, isBurnt);
    QFETCH(bool, isNew);
    QFETCH(bool, isPass);
    QFETCH(bool, critical);
    MediaWorld world;
    const int id = world.addParcel();
    // The result goes into the record, not the holder, so the checks below show that the holder
    // follows its id to the parcel.
    world.parcels.parcel(id)->setRetCode(retCode);
    Holder holder;
    holder.setPayload(id);
    QCOMPARE(holder.payload(), world.parcels.parcel(id));
    QCOMPARE(holder.code(), retCode);
    QCOMPARE(holder.isBurnt(), isBurnt);
    QCOMPARE(holder.isNew(), isNew);
    if (critical)
        QTest::ignoreMessage(QtCriticalMsg, QStringLiteral("%1 %2").arg(id).arg(retCode).toUtf8());
    QCOMPARE(holder.isPass(), isPass);
}

void TstHolder::missingRecordReadsAsNoResult()
{
    MediaWorld world;
    Holder holder;
    holder.setPayload(42);
    // Escaped because the brackets around 42 would otherwise form a group and no longer match the
    // literal text.
    const QRegularExpression notFound(QRegularExpression::escape("parcel id (42) not found."));
    // One registration covers one message, and each of the four questions below logs its own.
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtCriticalMsg, notFound);
    QCOMPARE(holder.code(), -2);
    QVERIFY(!holder.isBurnt());
    QVERIFY(!holder.isNew());
    QVERIFY(!holder.isPass());
}

void TstHolder::parcelQuestionWithoutRecordEndsProcess_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("id");
    QTest::newRow("payload on free") << "payload" << -2;
    QTest::newRow("isBurnt on unavailable") << "isBurnt" << -1;
    QTest::newRow("isNew on part without record") << "isNew" << 0;
    QTest::newRow("isPass on free") << "isPass" << -2;
}

// Asking for the record of a place without one is a caller's fault the process does
// not survive; the child copy of this test makes the call.
void TstHolder::parcelQuestionWithoutRecordEndsProcess()
{
    QFETCH(QString, call);
    QFETCH(int, id);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child is told which slot to run by name, and a slot takes no arguments, so the case
    // travels in the environment.
    env.insert("TST_HOLDER_CALL", call);
    env.insert("TST_HOLDER_ID", QString::number(id));
    // Keeps the expected crash from producing a stack trace or a core file.
    env.insert("QTEST_DISABLE_STACK_DUMP", "1");
    env.insert("QTEST_DISABLE_CORE_DUMP", "1");
    child.setProcessEnvironment(env);
    // Joins both output streams, so the fatal message and the word survived are searched in one
    // text.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"fatalChild"});
    QVERIFY(child.waitForFinished(30000));
    // A fatal message may end the process as a crash or with a non-zero exit code, depending on
    // platform and settings; both count.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QString err = QString::fromUtf8(child.readAll());
    // payloadId, not a cell, not a nozzle, not a socket, then the two threads.
    QVERIFY2(err.contains(QRegularExpression(QStringLiteral("%1 0 0 0 0x[0-9a-f]+ 0x[0-9a-f]+").arg(id))),
             qPrintable(err));
    QVERIFY(!err.contains("survived"));
}

void TstHolder::fatalChild()
{
    const QString call = qEnvironmentVariable("TST_HOLDER_CALL");
    // As a private slot this also runs in an ordinary pass of the program, where the variable is
    // not set; there it skips.
    if (call.isEmpty())
        QSKIP("run by parcelQuestionWithoutRecordEndsProcess only");
    Holder holder;
    holder.setPayloadId(qEnvironmentVariableIntValue("TST_HOLDER_ID"));
    if (call == "payload")
        holder.payload();
    else if (call == "isBurnt")
        holder.isBurnt();
    else if (call == "isNew")
        holder.isNew();
    else
        holder.isPass();
    // Reached when the call returned, which the parent takes as proof that the process was not
    // ended.
    std::puts("survived");
}

QTEST_GUILESS_MAIN(TstHolder)
#include "tst_holder.moc"
