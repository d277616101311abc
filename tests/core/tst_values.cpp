/*
 * Pins down the behaviour of three small value types, Ack, SpeedPattern and SpeedRatio: defaults,
 * copying, equality, arithmetic, log text and passage through QVariant. Ack also goes to JSON and
 * back, once through text, to show which members are stored and what a reader gets for absent
 * keys. The slots share no state, and the expected log texts are exact, so a change of format
 * shows here.
 */
#include "core/Ack.h"
#include "core/SpeedPattern.h"
#include "core/SpeedRatio.h"

#include <QJsonDocument>
#include <QTest>
#include <limits>

namespace {
// Everything a QDebug stream writes for one value.
template <typename T> QString logged(const T &value)
{
    // The QDebug is a temporary that finishes writing into the string at the end of the statement.
    // trimmed() then removes the space it puts after an item.
    QString text;
    QDebug(&text) << value;
    return text.trimmed();
}
} // namespace

class TstValues : public QObject {
    Q_OBJECT

private slots:
    void defaultAck();
    void ackCopyKeepsIdentifiers();
    void ackEquality_data();
    void ackEquality();
    void ackJsonWithoutError();
    void ackJsonWithError();
    void ackJsonMissingKeys();
    void ackLogForm();
    void scale_data();
    void scale();
    void speedEqualityAndLogForms();
    void passThroughQVariant();
};

// A new Ack has -1 for both numeric identifiers, no error and a null time. The rest covers how
// xy() turns floating-point coordinates into whole ones.
void TstValues::defaultAck()
{
    const Ack ack;
    QCOMPARE(ack.nozzleId(), -1);
    QCOMPARE(ack.parcelId(), -1);
    QVERIFY(ack.cvId().isEmpty());
    QVERIFY(!ack.ex().has_value());
    QCOMPARE(ack.xy(), QPoint(0, 0));
    QVERIFY(ack.ts().isNull());

    Ack measured;
    measured.setX(12.9);
    measured.setY(-3.7);
    // The fraction is dropped toward zero: 12.9 gives 12, where rounding would give 13, and -3.7
    // gives -3, where rounding down would give -4.
    QCOMPARE(measured.xy(), QPoint(12, -3));

    // Beyond the 32-bit range a coordinate saturates; not-a-number gives 0.
    measured.setX(1e12);
    measured.setY(-1e12);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    QCOMPARE(measured.xy(), QPoint(2147483647, -2147483647 - 1));
    // C++ leaves the direct conversion of such values to int undefined, so xy() has to sort them
    // out before converting.
    measured.setX(std::numeric_limits<double>::quiet_NaN());
    measured.setY(-std::numeric_limits<double>::infinity());
    QCOMPARE(measured.xy(), QPoint(0, -2147483647 - 1));
}

void TstValues::ackCopyKeepsIdentifiers()
{
    Ack ack;
    ack.setCvId(QStringLiteral("RefPoint#3"));
    ack.setNozzleId(2);
    ack.setParcelId(17);
    ack.exOpt = exMake(Exx::EX_VISION, QStringLiteral("no match"), {}, __FILE__, __LINE__);
    const Ack copy = ack;
    QCOMPARE(copy.cvId(), QStringLiteral("RefPoint#3"));
    QCOMPARE(copy.nozzleId(), 2);
    QCOMPARE(copy.parcelId(), 17);
    QVERIFY(copy.ex().has_value());

    // Assigning an Ack without an error must also remove the error the target held.
    Ack target = ack;
    target = Ack();
    QVERIFY(!target.ex().has_value());
}

// The tolerance is relative: a deviation of 1e-13 of the value passes and 1e-10 does not. Next to
// zero a relative tolerance shrinks to nothing, so 0 and 1e-20 differ.
void TstValues::ackEquality_data()
{
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<bool>("equal");
    QTest::newRow("one part in 1e13") << 123.456 << 123.456 * (1 + 1e-13) << true;
    QTest::newRow("one part in 1e10") << 123.456 << 123.456 * (1 + 1e-10) << false;
    QTest::newRow("zero and tiny") << 0.0 << 1e-20 << false;
    QTest::newRow("zero and zero") << 0.0 << 0.0 << true;
}

void TstValues::ackEquality()
{
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(bool, equal);
    Ack a;
    a.setX(x1);
    a.setUsed(40);
    Ack b = a;
    b.setX(x2);
    // Identifiers and the error are not part of equality.
    b.setCvId(QStringLiteral("other"));
    b.setNozzleId(3);
    b.exOpt = exMake(Exx::EX_VISION, QStringLiteral("x"), {}, __FILE__, __LINE__);
    QCOMPARE(a == b, equal);

    // b is equal to a again, so the change of used from 40 to 41 is the sole cause of the
    // difference.
    b = a;
    b.setUsed(41);
    QVERIFY(a != b);
}

void TstValues::ackJsonWithoutError()
{
    Ack ack;
    ack.setX(1.5);
    ack.setY(-2.25);
    ack.setA(90.5);
    ack.setQ(0.125);
    ack.setR(true);
    ack.setUsed(33);
    // Past 2038, where 32-bit seconds would wrap.
    ack.setTs(QDateTime::fromSecsSinceEpoch(4102444800LL + 12345));
    ack.setCvId(QStringLiteral("not written"));
    ack.setNozzleId(1);

    const QJsonObject json = ackToJson(ack);
    // The seven keys are the values set above apart from cvId and nozzleId. The error adds its key
    // only when there is one.
    QCOMPARE(json.keys().size(), 7);
    QVERIFY(!json.contains(QStringLiteral("ex")));
    QVERIFY(!json.contains(QStringLiteral("cvId")));
    QCOMPARE(json.value(QStringLiteral("ts")).toInteger(), 4102444800LL + 12345);
    QVERIFY(json.value(QStringLiteral("r")).isBool());

    // Through text, as the records store it.
    const Ack back = ackFromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
    QCOMPARE(back, ack);
    QCOMPARE(back.ts(), ack.ts());
    QVERIFY(!back.ex().has_value());
    // Identifiers were not written, so the Ack read back has the defaults instead of the 1 and the
    // text set above.
    QCOMPARE(back.nozzleId(), -1);
    QVERIFY(back.cvId().isEmpty());
}

// An error travels as a nested object. Its kind, code, brief text and attached data must all
// survive the way there and back.
void TstValues::ackJsonWithError()
{
    Ack ack;
    ack.exOpt = exMake(Exx::EX_VISION, QStringLiteral("score too low"),
                       QJsonObject{{QStringLiteral("score"), 0.7}}, __FILE__, __LINE__);
    const QJsonObject json = ackToJson(ack);
    QVERIFY(json.value(QStringLiteral("ex")).isObject());

    const Ack back = ackFromJson(json);
    QVERIFY(back.ex().has_value());
    QCOMPARE(back.ex()->error(), Exx::EX_VISION);
    QCOMPARE(back.ex()->code(), QStringLiteral("VISION"));
    QCOMPARE(back.ex()->brief(), QStringLiteral("score too low"));
    QCOMPARE(back.ex()->attachedObject(), ack.exOpt->attachedObject());
}

void TstValues::ackJsonMissingKeys()
{
    const Ack ack = ackFromJson(QJsonObject{{QStringLiteral("q"), 0.5}});
    QCOMPARE(ack.q(), 0.5);
    QCOMPARE(ack.x(), 0.0);
    QCOMPARE(ack.r(), false);
    QCOMPARE(ack.used(), 0);
    // Without the key the time is the epoch, not the null time of a default Ack.
    QCOMPARE(ack.ts(), QDateTime::fromSecsSinceEpoch(0));
    QVERIFY(!ack.ex().has_value());
}

// The log rounds where xy() truncates: 12.6 is written as 13. The angle gets one decimal, q gets
// three, and r appears as 1.
void TstValues::ackLogForm()
{
    Ack ack;
    ack.setX(12.6);
    ack.setY(-3.2);
    ack.setA(1.24);
    ack.setQ(0.12345);
    ack.setR(true);
    ack.setUsed(48);
    QCOMPARE(logged(ack), QStringLiteral("x 13, y -3, a 1.2, q 0.123, r 1, time 48."));
}

void TstValues::scale_data()
{
    QTest::addColumn<SpeedPattern>("pattern");
    QTest::addColumn<SpeedRatio>("ratio");
    QTest::addColumn<SpeedPattern>("expected");
    QTest::newRow("crawl") << SpeedPattern(2000000, 2400000, 2400000) << SpeedRatio(0.1, 0.1, 0.1)
                           << SpeedPattern(200000, 240000, 240000);
    // 7 * 0.5 is 3.5 and becomes 3. The next row has -3.5, which becomes -3 and so tells
    // truncation from rounding down.
    QTest::newRow("truncates") << SpeedPattern(7, 7, 7) << SpeedRatio(0.5, 0.5, 0.5) << SpeedPattern(3, 3, 3);
    QTest::newRow("toward zero") << SpeedPattern(-7, -7, -7) << SpeedRatio(0.5, 0.5, 0.5)
                                 << SpeedPattern(-3, -3, -3);
    // Each member has its own ratio: 100 * 1, 200 * 0.5 and 300 * 0.25 give 100, 100 and 75.
    // Swapped ratios would show.
    QTest::newRow("member by member")
        << SpeedPattern(100, 200, 300) << SpeedRatio(1, 0.5, 0.25) << SpeedPattern(100, 100, 75);
}

void TstValues::scale()
{
    QFETCH(SpeedPattern, pattern);
    QFETCH(SpeedRatio, ratio);
    QFETCH(SpeedPattern, expected);
    // scale() changes the pattern in place and returns a reference to it, not to a copy, so calls
    // can be chained.
    SpeedPattern &same = pattern.scale(ratio);
    QCOMPARE(&same, &pattern);
    QCOMPARE(pattern, expected);
}

void TstValues::speedEqualityAndLogForms()
{
    QVERIFY(SpeedPattern(1, 2, 3) == SpeedPattern(1, 2, 3));
    QVERIFY(SpeedPattern(1, 2, 3) != SpeedPattern(1, 2, 4));
    // Ratios compare exactly, unlike measurements.
    QVERIFY(SpeedRatio(0.1, 0.1, 0.1) != SpeedRatio(0.1, 0.1, 0.1 * (1 + 1e-15)));

    // The second constructor argument is printed first, for patterns and ratios alike: (1, 2, 3)
    // reads 2 1 3.
    QCOMPARE(logged(SpeedPattern(1, 2, 3)), QStringLiteral("2 1 3"));
    QCOMPARE(logged(SpeedRatio(0.8, 0.5, 0.1)), QStringLiteral("0.5 0.8 0.1"));
    QCOMPARE(logged(QList<SpeedPattern>{SpeedPattern(1, 2, 3), SpeedPattern(4, 5, 6)}),
             QStringLiteral("QList(2 1 3, 5 4 6)"));

    // The stream's own state is left as it was.
    QString text;
    // If the operator left automatic spacing switched off, the 9 would stick to the 3 and the text
    // would end in 39.
    QDebug(&text) << SpeedPattern(1, 2, 3) << 9;
    QCOMPARE(text.trimmed(), QStringLiteral("2 1 3 9"));
}

void TstValues::passThroughQVariant()
{
    const QVariant v = QVariant::fromValue(SpeedPattern(5, 6, 7));
    QCOMPARE(v.value<SpeedPattern>(), SpeedPattern(5, 6, 7));
    // Comparing two variants uses the equality of the stored type; without an operator== known to
    // Qt they would count as different.
    QCOMPARE(v, QVariant::fromValue(SpeedPattern(5, 6, 7)));
    Ack ack;
    ack.setQ(0.5);
    QCOMPARE(QVariant::fromValue(ack).value<Ack>(), ack);
}

QTEST_GUILESS_MAIN(TstValues)
#include "tst_values.moc"
