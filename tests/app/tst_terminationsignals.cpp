/*
 * Sends this process a real SIGTERM or SIGINT and checks that TerminationSignals reports it once,
 * with its number, as a Qt signal.
 */
#include "app/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <unistd.h>

class TstTerminationSignals : public QObject {
    Q_OBJECT

private slots:
    void arriveOnTheEventLoop_data();
    void arriveOnTheEventLoop();
};

void TstTerminationSignals::arriveOnTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstTerminationSignals::arriveOnTheEventLoop()
{
    QFETCH(int, signalNumber);
    // Object and spy stand before the kill: by default either signal would end the test process.
    TerminationSignals signals_;
    QSignalSpy spy(&signals_, &TerminationSignals::received);
    ::kill(::getpid(), signalNumber);
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), signalNumber);
}

QTEST_GUILESS_MAIN(TstTerminationSignals)
#include "tst_terminationsignals.moc"
