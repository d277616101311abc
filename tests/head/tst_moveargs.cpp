// Move arguments: the level table and the checks that keep a configured ratio, a
// per-move ratio or a target that is not a sensible number away from the card.
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "head/MoveArgs.h"

#include <QTest>
#include <cmath>
#include <limits>

// Checks the MoveArgs helpers as plain arithmetic: one table lists the speeds that must come out,
// the other the error code and text for numbers that must be refused. Each data function fills the
// columns that its test fetches by name, and Qt Test runs the test once per row. The speed level
// is no argument of the helpers; it comes from this object's option, which the global registry
// points to from initTestCase until cleanupTestCase. Each test therefore sets the level before it
// calls.
class TstMoveArgs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void levels_data();
    void levels();
    void refused_data();
    void refused();

private:
    Option option;
};

namespace {
// Velocity, acceleration and deceleration, in that order. The three values differ, so a swapped
// component shows up in the comparison.
const SpeedPattern limit(1000000, 3000000, 5000000);
// One triple per level from crawl to high, matched to the limit by position: crawl gives 1000000 x
// 0.1, 3000000 x 0.2 and 5000000 x 0.3.
const MoveArgs::Ratios ratios{{0.1, 0.2, 0.3}, {0.5, 0.5, 0.5}, {0.75, 0.8, 0.9}, {1, 1, 1}};
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Turns a thrown Ex into a value that can be compared. A body that throws nothing yields a default
// Ex, so the caller's check of code and text decides the result.
template <typename Body> Ex thrown(Body body)
{
    try {
        body();
    } catch (const Ex &ex) {
        return ex;
    }
    return Ex();
}
} // namespace

void TstMoveArgs::initTestCase()
{
    objectRegistry.option = &option;
}

void TstMoveArgs::cleanupTestCase()
{
    // The registry holds a plain pointer to a member of this object, so it must not outlive the
    // test.
    objectRegistry.option = nullptr;
}

void TstMoveArgs::levels_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<SpeedPattern>("expected");
    QTest::newRow("crawl") << 0 << 1.0 << SpeedPattern(100000, 600000, 1500000);
    QTest::newRow("low") << 1 << 1.0 << SpeedPattern(500000, 1500000, 2500000);
    QTest::newRow("medium") << 2 << 1.0 << SpeedPattern(750000, 2400000, 4500000);
    QTest::newRow("high") << 3 << 1.0 << SpeedPattern(1000000, 3000000, 5000000);
    // Each scaling truncates: 750000 x 0.3 = 225000, 2400000 x 0.3 = 720000.
    QTest::newRow("medium at 0.3") << 2 << 0.3 << SpeedPattern(225000, 720000, 1350000);
    // Both factors apply in turn: the deceleration is 5000000 x 0.3 = 1500000 for the level, then
    // x 0.7 = 1050000 for the move.
    QTest::newRow("crawl at 0.7") << 0 << 0.7 << SpeedPattern(70000, 420000, 1050000);
}

void TstMoveArgs::levels()
{
    QFETCH(int, speed);
    QFETCH(double, ratio);
    QFETCH(SpeedPattern, expected);
    option.setSpeed(speed);
    QCOMPARE(MoveArgs::scaled(MoveArgs::atOptionLevel(limit, ratios), ratio), expected);
}

void TstMoveArgs::refused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("brief");
    // Bad configured values must be told apart from bad move arguments: ratios and limits from the
    // configuration carry EX_CONFIG, a per-move ratio or a target EX_GENERIC.
    const int generic = Exx::EX_GENERIC;
    const int config = Exx::EX_CONFIG;
    // kind 0: a configured ratio of the current level; 1: a per-move ratio; 2: a target;
    // 3: the configured limit's velocity.
    QTest::newRow("configured nan") << 0 << notANumber << config << "bad speed ratio: 0.75 nan 0.9;";
    QTest::newRow("configured 0") << 0 << 0.0 << config << "bad speed ratio: 0.75 0 0.9;";
    QTest::newRow("configured 1.5") << 0 << 1.5 << config << "bad speed ratio: 0.75 1.5 0.9;";
    QTest::newRow("move 0") << 1 << 0.0 << generic << "bad speed ratio: 0;";
    QTest::newRow("move -0.5") << 1 << -0.5 << generic << "bad speed ratio: -0.5;";
    QTest::newRow("move 1.01") << 1 << 1.01 << generic << "bad speed ratio: 1.01;";
    QTest::newRow("move inf") << 1 << infinity << generic << "bad speed ratio: inf;";
    QTest::newRow("target nan") << 2 << notANumber << generic << "bad target: nan;";
    QTest::newRow("target -inf") << 2 << -infinity << generic << "bad target: -inf;";
    QTest::newRow("limit 0") << 3 << 0.0 << config << "bad speed limit: 0 3000000 5000000;";
    QTest::newRow("limit -1") << 3 << -1.0 << config << "bad speed limit: -1 3000000 5000000;";
}

void TstMoveArgs::refused()
{
    QFETCH(int, kind);
    QFETCH(double, value);
    QFETCH(int, error);
    QFETCH(QString, brief);
    // Level 2 selects the medium triple, the one spoiled below. At another level the bad ratio
    // would not be in use.
    option.setSpeed(2);
    MoveArgs::Ratios bad = ratios;
    // Replacing just the middle component gives texts such as "0.75 nan 0.9", which show that the
    // whole triple is reported. Kinds 1 to 3 leave this copy unused.
    bad.medium.setAcc(value);
    const Ex ex = thrown([&] {
        if (kind == 0)
            MoveArgs::atOptionLevel(limit, bad);
        else if (kind == 1)
            MoveArgs::scaled(limit, value);
        else if (kind == 2)
            MoveArgs::checkTarget(value);
        else
            MoveArgs::atOptionLevel(SpeedPattern(qint32(value), limit.acc(), limit.dec()), ratios);
    });
    QCOMPARE(int(ex.error()), error);
    QCOMPARE(ex.brief(), brief);
}

QTEST_MAIN(TstMoveArgs)
#include "tst_moveargs.moc"
