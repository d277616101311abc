// Counts, capacities and pocket entries of the media's sections from outside (the
// machine snapshot, a label file): what does not fit keeps the medium as it was, but a
// count above its capacity, kept beside the capacity the operator set.
#include "TrayWorld.h"
#include "XLogCapture.h"
#include "media/Reel.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tube.h"
#include "media/TubeIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// ioCap, then count/cap of the first two tubes.
QString tubesText(TubeFeeder &feeder)
{
    // The rows of sections_data() spell this form out: "100; 3/10 100/100" is ioCap 100, tube 0
    // with 3 of 10 and tube 1 with 100 of 100.
    return QStringLiteral("%1; %2/%3 %4/%5")
        .arg(feeder.ioCap())
        .arg(feeder.tube(0)->count())
        .arg(feeder.tube(0)->cap())
        .arg(feeder.tube(1)->count())
        .arg(feeder.tube(1)->cap());
}

// Same form for the medium's single reel: "100; 5/50" is ioCap 100, then 5 parts of 50.
QString reelText(ReelMedium &medium)
{
    return QStringLiteral("%1; %2/%3")
        .arg(medium.ioCap())
        .arg(medium.reel()->count())
        .arg(medium.reel()->cap());
}

// The first three pockets in pick order.
QString pocketsText(Tray &tray)
{
    // Needs a tray of at least three pockets, as at() does not accept an index out of range.
    const QList<Cell *> cells = tray.ioCells();
    return QStringLiteral("%1 %2 %3")
        .arg(cells.at(0)->payloadId())
        .arg(cells.at(1)->payloadId())
        .arg(cells.at(2)->payloadId());
}

} // namespace

// Each row loads one JSON section into a freshly reset medium through ioSnapshotLoad() and
// compares the medium, written out as text, with the expected text.
class TstSectionCounts : public QObject {
    Q_OBJECT

private slots:
    void sections_data();
    void sections();
};

void TstSectionCounts::sections_data()
{
    QTest::addColumn<QString>("medium");
    // For the tube and reel media this is the whole JSON object; for TrayM it is only the value of
    // pocket 1, which sections() puts into a full array.
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("expected");
    // Before each load: tubes 100 of 100, reels full (in) or empty (out) of 100, TrayM's
    // first pockets 5, -2, 7 (see the tray rows: pocket 1 carries the entry under test).
    QTest::newRow("tube fits") << "TubeIn" << QByteArray(R"({"tubes":[{"count":3,"cap":10}]})")
                               << "100; 3/10 100/100";
    // The entry is taken or refused as a whole: the cap of 10 would fit, but it is not applied
    // either.
    QTest::newRow("tube count below 0")
        << "TubeIn" << QByteArray(R"({"tubes":[{"count":-50,"cap":10}]})") << "100; 100/100 100/100";
    // Parts counted above the capacity are kept, never dropped, nor the capacity raised.
    QTest::newRow("tube count above its cap")
        << "TubeIn" << QByteArray(R"({"tubes":[{"count":11,"cap":10}]})") << "100; 11/10 100/100";
    // Both numbers are the largest 32-bit int, so a sum over the two tubes would overflow. Neither
    // entry is taken.
    QTest::newRow("tubes at the int limit")
        << "TubeIn"
        << QByteArray(
               R"({"tubes":[{"count":2147483647,"cap":2147483647},{"count":2147483647,"cap":2147483647}]})")
        << "100; 100/100 100/100";
    QTest::newRow("tube count a fraction")
        << "TubeIn" << QByteArray(R"({"tubes":[{"count":1.5,"cap":10}]})") << "100; 100/100 100/100";
    QTest::newRow("tube entry not an object")
        << "TubeIn" << QByteArray(R"({"tubes":["junk"]})") << "100; 100/100 100/100";
    QTest::newRow("ioCap a fraction")
        << "TubeIn" << QByteArray(R"({"ioCap":12.5})") << "100; 100/100 100/100";
    QTest::newRow("ioCap beyond the window")
        << "TubeIn" << QByteArray(R"({"ioCap":10001})") << "100; 100/100 100/100";
    // The new ioCap becomes the cap of the tubes but leaves their counts, so 100 parts stand
    // beside a cap of 50.
    QTest::newRow("ioCap fits") << "TubeIn" << QByteArray(R"({"ioCap":50})") << "50; 100/50 100/50";
    QTest::newRow("reel in fits") << "ReelIn1" << QByteArray(R"({"reels":[{"idx":0,"count":5,"cap":50}]})")
                                  << "100; 5/50";
    QTest::newRow("reel count negative")
        << "ReelIn1" << QByteArray(R"({"reels":[{"idx":0,"count":-5,"cap":50}]})") << "100; 100/100";
    // The count of 0 would fit, yet the negative cap keeps it out as well: the reel stays at 100.
    QTest::newRow("reel cap negative")
        << "ReelIn1" << QByteArray(R"({"reels":[{"idx":0,"count":0,"cap":-5}]})") << "100; 100/100";
    QTest::newRow("reel ioCap negative") << "ReelIn1" << QByteArray(R"({"ioCap":-1})") << "100; 100/100";
    QTest::newRow("reel ioCap a fraction") << "ReelIn1" << QByteArray(R"({"ioCap":2.5})") << "100; 100/100";
    // One part too many is no reason to refuse: the empty reel takes 101 beside its cap of 100.
    QTest::newRow("reel out count above its cap")
        << "ReelOut" << QByteArray(R"({"reels":[{"idx":0,"count":101,"cap":100}]})") << "100; 101/100";
    // In the tray rows pocket 1 lies between 5 and 7 of the same array. A refused value leaves it
    // at -2, and both neighbours still show their parts.
    QTest::newRow("tray pocket a fraction") << "TrayM" << QByteArray("1.5") << "5 -2 7";
    // A whole number, but far above what a 32-bit id can hold.
    QTest::newRow("tray pocket beyond an id") << "TrayM" << QByteArray("1e12") << "5 -2 7";
    QTest::newRow("tray pocket null") << "TrayM" << QByteArray("null") << "5 -2 7";
    QTest::newRow("tray pocket below free") << "TrayM" << QByteArray("-7") << "5 -2 7";
    // 0 is a valid part id, not a mark for an empty pocket; free is -2 and unavailable is -1.
    QTest::newRow("tray pocket a part") << "TrayM" << QByteArray("0") << "5 0 7";
    QTest::newRow("tray pocket unavailable") << "TrayM" << QByteArray("-1") << "5 -1 7";
}

void TstSectionCounts::sections()
{
    QFETCH(QString, medium);
    QFETCH(QByteArray, section);
    QFETCH(QString, expected);
    // Built anew for each row, so nothing one row loads reaches the next.
    TrayWorld world;
    TubeIn tubeIn;
    ReelIn reelIn(0, QPoint(0, 0));
    ReelOut reelOut(QPoint(0, 0), QPoint(0, 1), QPoint(0, 2));
    tubeIn.ioReset();
    reelIn.ioReset();
    reelOut.ioReset();
    // Declared after the resets, so that a warning logged by them cannot pass for one of the load.
    XLogCapture log;

    // Stays empty for TrayM, which is why the log check at the end needs a second condition for
    // the tray rows.
    QString before;
    QString after;
    if (medium == QLatin1String("TrayM")) {
        Tray &tray = world.m;
        // A whole "cells" array whose pocket 1 is the entry under test.
        QByteArray cells = "[5," + section + ",7";
        // The first three pockets are written already; the rest are free, so the array has one
        // entry for each pocket of the tray.
        for (int i = 3; i < tray.ioCells().size(); ++i)
            cells += ",-2";
        cells += "]";
        const QJsonObject json = QJsonDocument::fromJson(R"({"cells":)" + cells + "}").object();
        // Text that does not parse gives an empty object. Without this check a mistyped row would
        // load nothing and look like a medium that kept its values.
        QVERIFY(!json.isEmpty());
        tray.ioSnapshotLoad(json);
        after = pocketsText(tray);
    } else {
        const QJsonObject json = QJsonDocument::fromJson(section).object();
        QVERIFY(!json.isEmpty());
        if (medium == QLatin1String("TubeIn")) {
            before = tubesText(tubeIn);
            tubeIn.ioSnapshotLoad(json);
            after = tubesText(tubeIn);
        } else if (medium == QLatin1String("ReelIn1")) {
            before = reelText(reelIn);
            reelIn.ioSnapshotLoad(json);
            after = reelText(reelIn);
        } else {
            // Any other medium name ends up here, so a new medium in the rows needs a branch of
            // its own.
            before = reelText(reelOut);
            reelOut.ioSnapshotLoad(json);
            after = reelText(reelOut);
        }
    }
    QCOMPARE(after, expected);
    // What was kept is named in the log.
    if (after == before || expected.contains(QLatin1String(" -2 "))) {
        // Reached when the load changed nothing, or for a tray row whose pocket 1 stayed free: "5
        // -2 7" holds " -2 ", while "5 0 7" and "5 -1 7" do not. A count kept above its cap
        // changes the text, as in "100; 11/10 100/100", so no warning is asked for there.
        const QList<XLogCapture::Record> records = log.records();
        QVERIFY(std::any_of(records.cbegin(), records.cend(), [](const XLogCapture::Record &r) {
            return r.type == QtWarningMsg && r.text.contains(QLatin1String("kept"));
        }));
    }
}

QTEST_MAIN(TstSectionCounts)
#include "tst_section_counts.moc"
