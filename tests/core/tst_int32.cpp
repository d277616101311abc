/*
 * Checks how doubles become 32-bit integers: the fraction is cut toward zero, a value out of range
 * stops at the nearer limit, and NaN gives 0. The data table feeds truncateToInt32 row by row;
 * scaleSaturates then expects the same results from SpeedPattern::scale.
 */
#include "core/Config.h"
#include "core/Int32.h"
#include "core/SpeedPattern.h"
#include "core/SpeedRatio.h"

#include <QTest>
#include <limits>

class TstInt32 : public QObject {
    Q_OBJECT

private slots:
    void truncation_data();
    void truncation();
    void scaleSaturates();
};

void TstInt32::truncation_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint32>("expected");
    QTest::newRow("toward zero, positive") << 2.9 << 2;
    QTest::newRow("toward zero, negative") << -2.9 << -2;
    QTest::newRow("largest") << 2147483647.0 << std::numeric_limits<qint32>::max();
    QTest::newRow("past the top") << 1e12 << std::numeric_limits<qint32>::max();
    QTest::newRow("past the bottom") << -1e12 << std::numeric_limits<qint32>::min();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << std::numeric_limits<qint32>::max();
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TstInt32::truncation()
{
    QFETCH(double, value);
    QFETCH(qint32, expected);
    QCOMPARE(truncateToInt32(value), expected);
}

// A ratio read as "nan" from the configuration must not turn a speed into a huge one.
void TstInt32::scaleSaturates()
{
    // One factor per component: NaN gives 0 for vel, 2400000 * 1e9 = 2.4e15 is far above
    // 2147483647 and stops there, and the factor -1e9 stops dec at the lower limit.
    SpeedPattern pattern(2000000, 2400000, 2400000);
    pattern.scale(SpeedRatio(std::numeric_limits<double>::quiet_NaN(), 1e9, -1e9));
    QCOMPARE(pattern.vel(), 0);
    QCOMPARE(pattern.acc(), std::numeric_limits<qint32>::max());
    QCOMPARE(pattern.dec(), std::numeric_limits<qint32>::min());
}

QTEST_GUILESS_MAIN(TstInt32)
#include "tst_int32.moc"
