// The start-up warning about fault-injection and safety-bypass variables.
#include "XLogCapture.h"
#include "core/UnsafeVariables.h"

#include <QTest>

class TstUnsafeVariables : public QObject {
    Q_OBJECT

private slots:
    void namesEverySetVariable();
};

void TstUnsafeVariables::namesEverySetVariable()
{
    for (const char *name : {"UNSAFE_PROBE", "xyto_random_throw", "tovra_random_pick_from_cells_fail",
                             "tovra_random_pick_from_sockets_fail", "TOVRA_NOCVTO"})
        qunsetenv(name);
    QVERIFY(UnsafeVariables::set().isEmpty());
    QVERIFY(!UnsafeVariables::warnIfAnySet());

    qputenv("UNSAFE_PROBE", "TRUE");
    qputenv("tovra_random_pick_from_sockets_fail", "0.5");
    qputenv("TOVRA_NOCVTO", "OFF");
    qputenv("xyto_random_throw", "");
    QCOMPARE(
        UnsafeVariables::set(),
        (QStringList{"UNSAFE_PROBE=TRUE", "tovra_random_pick_from_sockets_fail=0.5", "TOVRA_NOCVTO=OFF"}));
    XLogCapture log;
    QVERIFY(UnsafeVariables::warnIfAnySet());
    QCOMPARE(
        log.count(QStringLiteral("fault-injection or safety-bypass variables are set: UNSAFE_PROBE=TRUE, "
                                 "tovra_random_pick_from_sockets_fail=0.5, TOVRA_NOCVTO=OFF"),
                  QtWarningMsg),
        1);
}

QTEST_GUILESS_MAIN(TstUnsafeVariables)
#include "tst_unsafe_variables.moc"
