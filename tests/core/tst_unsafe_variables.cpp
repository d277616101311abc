// The start-up warning about fault-injection and safety-bypass variables.
#include "XLogCapture.h"
#include "core/UnsafeVariables.h"

#include <QTest>

// The variables belong to the whole process, so the slot first clears what it may have inherited
// and then sets its own.
class TstUnsafeVariables : public QObject {
    Q_OBJECT

private slots:
    void namesEverySetVariable();
};

void TstUnsafeVariables::namesEverySetVariable()
{
    // Clears values inherited from the shell; one left over would break the two checks for an
    // empty result.
    for (const char *name : {"UNSAFE_PROBE", "xyto_random_throw", "tovra_random_pick_from_cells_fail",
                             "tovra_random_pick_from_sockets_fail", "TOVRA_NOCVTO", "TOVRA_TEST_MAIN_WINDOW",
                             "TOVRA_TEST_GUARD_NAME", "FAKE_IMV_DEVICES", "FAKE_IMV_FAIL", "FAKE_IMV_SENSOR"})
        qunsetenv(name);
    QVERIFY(UnsafeVariables::set().isEmpty());
    QVERIFY(!UnsafeVariables::warnIfAnySet());

    qputenv("UNSAFE_PROBE", "TRUE");
    qputenv("tovra_random_pick_from_sockets_fail", "0.5");
    qputenv("TOVRA_NOCVTO", "OFF");
    // An empty value counts as not set, so this name is absent from the expected list.
    qputenv("xyto_random_throw", "");
    qputenv("TOVRA_TEST_GUARD_NAME", "foo");
    qputenv("FAKE_IMV_FAIL", "IMV_Open=-1");
    // Values are quoted, not interpreted: OFF and 0.5 are reported like TRUE.
    QCOMPARE(UnsafeVariables::set(),
             (QStringList{"UNSAFE_PROBE=TRUE", "tovra_random_pick_from_sockets_fail=0.5", "TOVRA_NOCVTO=OFF",
                          "TOVRA_TEST_GUARD_NAME=foo", "FAKE_IMV_FAIL=IMV_Open=-1"}));
    // Has to exist before the call that logs. All five variables must arrive in one warning, not
    // one each.
    XLogCapture log;
    QVERIFY(UnsafeVariables::warnIfAnySet());
    QCOMPARE(
        log.count(QStringLiteral("fault-injection or safety-bypass variables are set: UNSAFE_PROBE=TRUE, "
                                 "tovra_random_pick_from_sockets_fail=0.5, TOVRA_NOCVTO=OFF, "
                                 "TOVRA_TEST_GUARD_NAME=foo, FAKE_IMV_FAIL=IMV_Open=-1"),
                  QtWarningMsg),
        1);
}

QTEST_GUILESS_MAIN(TstUnsafeVariables)
#include "tst_unsafe_variables.moc"
