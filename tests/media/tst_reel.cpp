// The reel counter of the reel media.
#include "MediaWorld.h"

#include "media/Reel.h"

#include <QSignalSpy>
#include <QTest>

class TstReel : public QObject {
    Q_OBJECT

private slots:
    void names();
    void countAndCapAreIndependent();
};

void TstReel::names()
{
    // The tag numbers reels from 0 and the name from 1: index 0 reads Reel0 and Reel1, index 3
    // below reads Reel3 and Reel4. The long forms put the medium's tag or name and "::" in front.
    TestMedium out(QStringLiteral("ReelOut"), Io::IOIDREELOUT, Io::IOREELOUT, 1);
    const Reel reel(&out, 0);
    QCOMPARE(reel.io(), &out);
    QCOMPARE(reel.reelIdx(), 0);
    QCOMPARE(reel.count(), 0);
    QCOMPARE(reel.cap(), 0);
    QCOMPARE(reel.reelShortTag(), QStringLiteral("Reel0"));
    QCOMPARE(reel.reelShortName(), QStringLiteral("Reel1"));
    QCOMPARE(reel.reelLongTag(), QStringLiteral("ReelOut::Reel0"));
    QCOMPARE(reel.reelLongName(), QStringLiteral("ReelOut name::Reel1"));

    TestMedium in(QStringLiteral("ReelIn2"), Io::IOIDREELIN2, Io::IOREELIN, 1);
    const Reel second(&in, 3);
    QCOMPARE(second.reelLongTag(), QStringLiteral("ReelIn2::Reel3"));
    QCOMPARE(second.reelShortName(), QStringLiteral("Reel4"));
}

void TstReel::countAndCapAreIndependent()
{
    TestMedium in(QStringLiteral("ReelIn1"), Io::IOIDREELIN1, Io::IOREELIN, 1);
    Reel reel(&in, 0);
    QSignalSpy counts(&reel, &Reel::countChanged);
    QSignalSpy caps(&reel, &Reel::capChanged);

    // The reel already holds 0, so the setter emits nothing.
    reel.setCount(0);
    QCOMPARE(counts.size(), 0);
    // A pick from an empty reel goes below zero; nothing clamps it.
    reel.setCount(reel.count() - 1);
    QCOMPARE(reel.count(), -1);
    QCOMPARE(counts.size(), 1);

    // The two values never correct each other: a new cap leaves the count at -1, and a count of
    // 250 stands beside a cap of 100.
    reel.setCap(100);
    QCOMPARE(caps.size(), 1);
    QCOMPARE(reel.count(), -1);
    reel.setCount(250);
    QCOMPARE(reel.count(), 250);
    QCOMPARE(reel.cap(), 100);
    reel.setCap(100);
    QCOMPARE(caps.size(), 1);

    // QML writes through the same setters.
    QVERIFY(reel.setProperty("count", 7));
    QCOMPARE(reel.count(), 7);
    // Three real changes: 0 to -1, -1 to 250, 250 to 7. The first setCount(0) is not among them.
    QCOMPARE(counts.size(), 3);
}

QTEST_GUILESS_MAIN(TstReel)
#include "tst_reel.moc"
