/*
 * Checks the list of reported errors, from its ordering to the ways an exception gets into it.
 * Reports come from the test's own thread or from pool threads; a pool thread's report is
 * announced at once, but its row is inserted later by the events of the list's thread. init()
 * builds a fresh list and publishes it in objectRegistry, and cleanup() lets late tasks and events
 * finish before taking it away. Tests that use the pool therefore decide exactly when events may
 * run.
 */
#include "core/ActiveObject.h"
#include "core/EnterLeaveGuard.h"
#include "core/ObjectRegistry.h"
#include "core/RunUi.h"
#include "core/XRay.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

class TstXRay : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newestFirst();
    void reportFromPoolThread();
    void reportOrderAcrossThreads_data();
    void reportOrderAcrossThreads();
    void clearDropsReportsStillOnTheirWay();
    void conversions_data();
    void conversions();
    void clearKeepsLastError();
    void outOfRangeRowsAndRoles();
    void failingRunUiUnregisters();
    void throwingLeaveReachesTheSink();

private:
    // Pool threads call this too; it reads m_base and changes nothing, so it needs no lock.
    Ex record(const QString &brief, int msOffset = 0) const
    {
        return Ex(Exx::EX_GENERIC, "GENERIC", brief, {}, m_base.addMSecs(msOffset), "t.cpp", 1);
    }

    // Taken once for the whole run. Records made with the same offset carry the same time, so in
    // the tests across threads the time stamps cannot decide the order.
    QDateTime m_base = QDateTime::currentDateTime();
    ActiveObject *m_active = nullptr;
    XRay *m_xray = nullptr;
};

// Runs before every test function and data row. XRAY_CATCH, runUi() and EnterLeaveGuard are given
// no list to report to, so the objects have to be in objectRegistry first.
void TstXRay::init()
{
    m_active = new ActiveObject;
    m_xray = new XRay;
    objectRegistry.activeObject = m_active;
    objectRegistry.xray = m_xray;
}

// The order matters: pool tasks end first, then the insertions they queued are delivered, and
// after that the pointers are cleared and the objects deleted. Deleting earlier could leave a task
// with a dead list.
void TstXRay::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    objectRegistry.activeObject = nullptr;
    objectRegistry.xray = nullptr;
    delete m_xray;
    delete m_active;
}

// A report from the list's own thread is inserted at once, so both rows are there without running
// events. Row 0 and ex() hold the latest one.
void TstXRay::newestFirst()
{
    QSignalSpy found(m_xray, &XRay::errorFound);
    QSignalSpy changed(m_xray, &XRay::exChanged);
    m_xray->onErrorFound(record("first", 0));
    m_xray->onErrorFound(record("second", 1));
    QCOMPARE(m_xray->rowCount(), 2);
    QCOMPARE(m_xray->data(m_xray->index(0), XRay::BriefRole).toString(), QStringLiteral("second"));
    QCOMPARE(m_xray->data(m_xray->index(1), XRay::BriefRole).toString(), QStringLiteral("first"));
    QCOMPARE(m_xray->ex().brief(), QStringLiteral("second"));
    QCOMPARE(found.count(), 2);
    QCOMPARE(changed.count(), 2);
}

void TstXRay::reportFromPoolThread()
{
    QSignalSpy found(m_xray, &XRay::errorFound);
    const Ex ex = record("from pool");
    // waitForDone() makes sure the report has been made, while this thread has not yet run the
    // event that inserts it.
    QThreadPool::globalInstance()->start([this, ex] { m_xray->onErrorFound(ex); });
    QThreadPool::globalInstance()->waitForDone();
    // the insertion is queued to this thread: not in the list before events run
    QCOMPARE(m_xray->rowCount(), 0);
    // The signal has already been emitted by the worker although the list is still empty.
    QCOMPARE(found.count(), 1);
    QTRY_COMPARE(m_xray->rowCount(), 1);
    QCOMPARE(m_xray->ex(), ex);
}

void TstXRay::reportOrderAcrossThreads_data()
{
    QTest::addColumn<bool>("workerFirst");
    QTest::newRow("worker, then interface") << true;
    QTest::newRow("interface, then worker") << false;
}

// The worker's insertion waits for this thread's events; whichever was reported last
// is row 0 and the sink's last record.
void TstXRay::reportOrderAcrossThreads()
{
    QFETCH(bool, workerFirst);
    // Blocks until the worker has reported, which fixes the order of the two reports; its
    // insertion is still waiting when this returns.
    const auto fromWorker = [this] {
        QThreadPool::globalInstance()->start([this] { m_xray->onErrorFound(record("worker")); });
        QThreadPool::globalInstance()->waitForDone();
    };
    const auto fromHere = [this] { m_xray->onErrorFound(record("interface")); };
    // With the worker first, its row is delivered after the interface's row is already in. Putting
    // each arrival on top would then place the older report at row 0.
    if (workerFirst) {
        fromWorker();
        fromHere();
    } else {
        fromHere();
        fromWorker();
    }
    QTRY_COMPARE(m_xray->rowCount(), 2);
    const QString newest = workerFirst ? QStringLiteral("interface") : QStringLiteral("worker");
    const QString older = workerFirst ? QStringLiteral("worker") : QStringLiteral("interface");
    QCOMPARE(m_xray->data(m_xray->index(0), XRay::BriefRole).toString(), newest);
    QCOMPARE(m_xray->data(m_xray->index(1), XRay::BriefRole).toString(), older);
    QCOMPARE(m_xray->ex().brief(), newest);
}

// The first report is made but not inserted when clear() runs. Delivering its event afterwards
// must not bring it back, so one row remains instead of two.
void TstXRay::clearDropsReportsStillOnTheirWay()
{
    QThreadPool::globalInstance()->start([this] { m_xray->onErrorFound(record("before clear")); });
    QThreadPool::globalInstance()->waitForDone();
    m_xray->clear();
    m_xray->onErrorFound(record("after clear"));
    QCoreApplication::processEvents();
    QCOMPARE(m_xray->rowCount(), 1);
    QCOMPARE(m_xray->data(m_xray->index(0), XRay::BriefRole).toString(), QStringLiteral("after clear"));
}

void TstXRay::conversions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("brief");
    QTest::addColumn<QString>("what");
    QTest::newRow("ex unchanged") << 0 << "own brief" << QString();
    QTest::newRow("std exception") << 1 << "Std Error"
                                   << "disk on fire";
    QTest::newRow("anything else") << 2 << "Unknown Error" << QString();
}

void TstXRay::conversions()
{
    QFETCH(int, kind);
    QFETCH(QString, brief);
    QFETCH(QString, what);
    QSignalSpy found(m_xray, &XRay::errorFound);
    // Runs on a pool thread, where XRAY_CATCH has to turn whatever is thrown into a report. Kinds
    // 0 and 1 throw an Ex and a std::runtime_error; kind 2 reaches the last statement and throws
    // an int.
    QThreadPool::globalInstance()->start([kind] {
        XRAY_CATCH(if (kind == 0) EX_THROW(Exx::EX_SENSOR, QStringLiteral("own brief"));
                   if (kind == 1) throw std::runtime_error("disk on fire"); throw 42);
    });
    QVERIFY(found.wait(5000));
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.brief(), brief);
    // An absent key reads as an empty text, which is what the rows for kinds 0 and 2 expect.
    QCOMPARE(ex.attachedObject().value("what").toString(), what);
    // An Ex passes through with its own error and the file where it was thrown. For the other
    // kinds the file text names the function that contains the XRAY_CATCH.
    if (kind == 0) {
        QCOMPARE(ex.error(), Exx::EX_SENSOR);
        QCOMPARE(ex.file(), QStringLiteral("tst_xray.cpp"));
    } else {
        QCOMPARE(ex.error(), Exx::EX_GENERIC);
        QCOMPARE(ex.code(), QStringLiteral("GENERIC"));
        QVERIFY2(ex.file().contains(QLatin1String("conversions")), qPrintable(ex.file()));
        QVERIFY(ex.line() > 0);
        // A std exception brings its what() text along; a thrown int has nothing to attach.
        QCOMPARE(ex.attachedObject().isEmpty(), kind == 2);
    }
}

// clear() empties the rows, but ex() goes on returning the last report.
void TstXRay::clearKeepsLastError()
{
    m_xray->onErrorFound(record("kept"));
    m_xray->clear();
    QCOMPARE(m_xray->rowCount(), 0);
    QCOMPARE(m_xray->ex().brief(), QStringLiteral("kept"));
}

void TstXRay::outOfRangeRowsAndRoles()
{
    m_xray->onErrorFound(record("one"));
    // With a single report, row 1 is out of range and must give an invalid value rather than read
    // past the end.
    QVERIFY(!m_xray->data(m_xray->index(1), XRay::BriefRole).isValid());
    QVERIFY(!m_xray->data(m_xray->index(0), 256).isValid());
    // Role 263 is named line; the next number, 264, gives nothing, and neither does 256.
    QVERIFY(!m_xray->data(m_xray->index(0), 264).isValid());
    QCOMPARE(m_xray->data(m_xray->index(0), XRay::ErrorRole).value<Exx::EX_ERROR>(), Exx::EX_GENERIC);
    QCOMPARE(m_xray->roleNames().value(263), QByteArray("line"));
}

// runUi() keeps the id 401 registered while the function runs. An exception must still take it
// out, or the id would look busy afterwards.
void TstXRay::failingRunUiUnregisters()
{
    QSignalSpy found(m_xray, &XRay::errorFound);
    std::atomic<bool> sawRegistered{false};
    runUi(401, [this, &sawRegistered] {
        sawRegistered = m_active->registrySnapshot().contains(401);
        throw std::logic_error("bad");
    });
    QVERIFY(found.wait(5000));
    // The report may arrive before the task has finished, so the registry is inspected after the
    // pool is done.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(sawRegistered);
    QVERIFY(m_active->registrySnapshot().isEmpty());
}

// The second function runs in the guard's destructor. An exception leaving a destructor ends the
// program by default, so the guard has to catch it and report it.
void TstXRay::throwingLeaveReachesTheSink()
{
    QSignalSpy found(m_xray, &XRay::errorFound);
    bool entered = false;
    {
        EnterLeaveGuard guard([&entered] { entered = true; },
                              [] { throw std::runtime_error("leave failed"); });
        QVERIFY(entered);
    }
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 5000);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.brief(), QStringLiteral("Std Error"));
    QCOMPARE(ex.attachedObject().value(QStringLiteral("what")).toString(), QStringLiteral("leave failed"));
}

QTEST_GUILESS_MAIN(TstXRay)
#include "tst_xray.moc"
