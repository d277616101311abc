// The tray grid, pick orders, start cells, persistence, table model and resets.
#include "TrayWorld.h"
#include "XLogCapture.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Drives the tray class through its public calls and compares the outcome with fixed positions,
// payload ids, JSON and log lines. Most tests take a fresh TrayWorld, whose trays already have a
// grid, change corners, size, order, roles or payloads, trigger a rebuild, load or reset, and read
// the pockets back. Pockets are addressed in two ways: pocket(row, column) is a fixed zero-based
// place, while ioCells() lists the same cells in pick order, which depends on dir. In the payload
// ids, -2 is a free pocket, -1 an unavailable one and 0 a part to pick. The temporary directory is
// set before the first test, because each grid computation writes tray.csv there.
void setCorner(Cell *cell, QPointF xy, double z)
{
    cell->setOrdXY(xy);
    cell->setOrdZ(z);
}

// The pockets as "row:column=payload" for the ones that do not hold `usual`.
QStringList unusual(Tray &tray, int usual)
{
    // The scan runs row by row whatever the pick order, so one expected list serves trays with
    // different dir values. Row and column count from zero: a 5 in the fourth pocket of the eighth
    // row gives "7:3=5".
    QStringList list;
    for (int r = 0; r < tray.trayRows(); ++r)
        for (int j = 0; j < tray.trayColumns(); ++j)
            if (tray.pocket(r, j)->payloadId() != usual)
                list << QStringLiteral("%1:%2=%3").arg(r).arg(j).arg(tray.pocket(r, j)->payloadId());
    return list;
}

// The QPoint holds the row in x and the column in y, so the tag "3:7" becomes QPoint(3, 7). Sizes
// go the other way round: QSize(10, 20) is 10 columns and 20 rows. The tag must contain a colon,
// since the second part is read without a check.
QPoint placeOf(const Cell *cell)
{
    const QStringList parts = cell->cellShortTag().split(QLatin1Char(':'));
    return QPoint(parts.at(0).toInt(), parts.at(1).toInt());
}

} // namespace

// Qt Test calls initTestCase first and then the other slots in the order declared here. A slot
// whose name ends in _data fills a table, and the slot of the same name without the ending runs
// once for each of its rows.
class TstTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void construction();
    void defaultGridAndCsv();
    void raisedCornerTiltsThePlane();
    void degenerateShapes_data();
    void degenerateShapes();
    void triangleWarning_data();
    void triangleWarning();
    void pickOrders_data();
    void pickOrders();
    void startCell_data();
    void startCell();
    void pickCellFindsFirstParcel();
    void snapshotRoundTrip_data();
    void snapshotRoundTrip();
    void snapshotEdges();
    void configurationForm();
    void resets();
    void modelAnswers();
    void modelStaysConsistent();
    void modelChangesStayOnTheTraysThread();
    void copyFromOther();

private:
    // The directory is deleted together with this object, so it lasts for the whole run, and the
    // tests leave no tray.csv behind.
    QTemporaryDir tmp;
};

void TstTray::initTestCase()
{
    QVERIFY(tmp.isValid());
    // On Unix, Qt takes its temporary path from TMPDIR. This must come before any grid is
    // computed, or defaultGridAndCsv would not find tray.csv in tmp.
    qputenv("TMPDIR", tmp.path().toUtf8());
}

// The constructor strings choose the type, the id, the size and the taught corners. The trays are
// const to show that these getters work on a const tray; ioCells() and teachCells() are not const,
// hence the casts.
void TstTray::construction()
{
    const Tray m(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    const Tray a(QStringLiteral("TrayA"), QStringLiteral("TrayA"));
    const Tray ng(QStringLiteral("TrayNG"), QStringLiteral("TrayNG"));
    QCOMPARE(a.ioType(), Io::IOTRAYA);
    QCOMPARE(a.ioId(), Io::IOIDTRAYA);
    QCOMPARE(m.ioType(), Io::IOTRAYM);
    QCOMPARE(m.ioId(), Io::IOIDTRAYM);
    QCOMPARE(ng.ioType(), Io::IOTRAYNG);
    QCOMPARE(ng.ioId(), Io::IOIDTRAYNG);
    QCOMPARE(m.traySize(), QSize(10, 20));
    QCOMPARE(a.traySize(), QSize(10, 20));
    QCOMPARE(ng.traySize(), QSize(10, 3));
    QCOMPARE(m.dir(), 4);
    QVERIFY(m.isOnline());
    QVERIFY(!m.isCurrent());
    QVERIFY(m.useCap());
    // No grid before the open.
    QVERIFY(const_cast<Tray &>(m).ioCells().isEmpty());

    // X falls from the left corner to the right one: 648.4 - 536.4 = 112 mm across, and 269 -
    // (-20) = 289 mm down. TrayM spans the same distances from 810 to 698, so both grids have the
    // same pitch.
    QCOMPARE(a.cellUL()->ordXY(), QPointF(648.4, -20));
    QCOMPARE(a.cellUR()->ordXY(), QPointF(536.4, -20));
    QCOMPARE(a.cellLR()->ordXY(), QPointF(536.4, 269));
    QCOMPARE(ng.cellUL()->ordXY(), QPointF(663, 285));
    QCOMPARE(ng.cellUR()->ordXY(), QPointF(540, 285));
    QCOMPARE(ng.cellLR()->ordXY(), QPointF(540, 314));
    QCOMPARE(ng.cellLR()->ordZ(), 2.0);
    QCOMPARE(a.cellUR()->cellLongTag(), QStringLiteral("TrayA::CellUR"));
    QCOMPARE(const_cast<Tray &>(a).teachCells(), (QList<Cell *>{a.cellUL(), a.cellUR(), a.cellLR()}));
}

void TstTray::defaultGridAndCsv()
{
    TrayWorld world;
    // Created after the world, so that messages from setting up the trays do not enter the warning
    // count below.
    XLogCapture log;
    Tray &m = world.m;
    QCOMPARE(m.calc(), 0);
    QCOMPARE(m.pocket(0, 0)->ordXY(), QPointF(810, -20));
    QCOMPARE(m.pocket(0, 9)->ordXY(), QPointF(698, -20));
    QCOMPARE(m.pocket(19, 9)->ordXY(), QPointF(698, 269));
    QCOMPARE(m.pocket(19, 0)->ordXY(), QPointF(810, 269));
    // Z comes out of a plane computed in floating point, so it is compared within a tolerance and
    // not for equality.
    for (const Cell *cell : m.ioCells())
        QVERIFY2(qAbs(cell->ordZ() - 2.0) < 1e-5, qPrintable(cell->cellShortTag()));
    QCOMPARE(m.pocket(3, 7)->cellLongTag(), QStringLiteral("TrayM::3:7"));
    // The index counts along the rows: 3 * 10 columns + 7 = 37.
    QCOMPARE(m.pocket(3, 7)->cellIdx(), 37);
    int warnings = 0;
    for (const XLogCapture::Record &r : log.records())
        warnings += r.text.contains(QStringLiteral("Not a right triangle"));
    QCOMPARE(warnings, 0);

    QFile csv(tmp.filePath(QStringLiteral("tray.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    QVERIFY(text.endsWith('\n'));
    // The last newline is cut off first; splitting with it would give a 21st, empty line.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    QCOMPARE(lines.size(), 20);
    for (const QByteArray &line : lines) {
        QCOMPARE(line.split(',').size(), 10);
        QVERIFY(!line.endsWith(','));
    }
    QCOMPARE(lines.at(0).split(',').at(0), QByteArray("810.0:-20.0:2.0"));
    // Ten columns have nine gaps, so one step in X is 112 / 9 = 12.44 mm, and 810 - 12.44 = 797.56
    // is written as 797.6. Twenty rows have 19 gaps: -20 + 289 / 19 = -4.79 gives the -4.8 below.
    QCOMPARE(lines.at(0).split(',').at(1), QByteArray("797.6:-20.0:2.0"));
    QCOMPARE(lines.at(0).split(',').at(9), QByteArray("698.0:-20.0:2.0"));
    QCOMPARE(lines.at(1).split(',').at(0), QByteArray("810.0:-4.8:2.0"));
    QCOMPARE(lines.at(19).split(',').at(9), QByteArray("698.0:269.0:2.0"));

    // Rewritten, not appended, by the next computation of any tray.
    world.ng.calc();
    // The file is still open from the first read. Going back to the start shows the new text
    // through the same handle.
    QVERIFY(csv.seek(0));
    // TrayNG has three rows. Appending would have given 20 + 3 = 23 newlines.
    QCOMPARE(csv.readAll().count('\n'), 3);
}

void TstTray::raisedCornerTiltsThePlane()
{
    TrayWorld world;
    Tray &m = world.m;
    // Whatever the pockets held before, the computation starts from the corners.
    for (Cell *cell : m.ioCells())
        setCorner(cell, QPointF(1, 1), 50);
    // Only the lower right corner is raised; the two upper ones stay at 2.0. The fourth corner is
    // not taught, so its height of 3.0 follows from the plane through the other three.
    m.cellLR()->setOrdZ(3.0);
    m.calc();
    QVERIFY(qAbs(m.pocket(19, 9)->ordZ() - 3.0) < 1e-4);
    QVERIFY(qAbs(m.pocket(0, 0)->ordZ() - 2.0) < 1e-4);
    QVERIFY(qAbs(m.pocket(0, 9)->ordZ() - 2.0) < 1e-4);
    // The plane rises with Y only here: one mm over the 289 mm from top to bottom.
    QVERIFY(qAbs(m.pocket(19, 0)->ordZ() - 3.0) < 1e-4);
    // Row 10 lies 10 of 19 gaps down, so its height is 2 + 10 / 19 = 2.526. The column plays no
    // part, because the plane is level in X.
    QVERIFY(qAbs(m.pocket(10, 5)->ordZ() - (2.0 + 10.0 / 19.0)) < 1e-4);
    QCOMPARE(m.pocket(10, 5)->ordXY(), QPointF(810 - 5 * 112.0 / 9, -20 + 10 * 289.0 / 19));
}

// The size is given as columns by rows, the pocket as row and column: QSize(1, 5) with QPoint(4,
// 0) is the last of five rows. The middle pocket lies two of four gaps along: -20 + 289 / 2 =
// 124.5 in Y, or 810 - 112 / 2 = 754 in X.
void TstTray::degenerateShapes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pocket");
    QTest::addColumn<QPointF>("xy");
    QTest::newRow("one pocket") << QSize(1, 1) << QPoint(0, 0) << QPointF(810, -20);
    QTest::newRow("one column, last") << QSize(1, 5) << QPoint(4, 0) << QPointF(810, 269);
    QTest::newRow("one column, middle") << QSize(1, 5) << QPoint(2, 0) << QPointF(810, 124.5);
    QTest::newRow("one row, last") << QSize(5, 1) << QPoint(0, 4) << QPointF(698, -20);
    QTest::newRow("one row, middle") << QSize(5, 1) << QPoint(0, 2) << QPointF(754, -20);
}

// A single pocket, row or column has no plane: its pockets take the right corner's Z.
void TstTray::degenerateShapes()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, pocket);
    QFETCH(QPointF, xy);
    TrayWorld world;
    Tray &m = world.m;
    // The three corners get different heights, so a result of 7.0 can only have come from the
    // right corner, not from a neighbour or an average.
    m.cellUL()->setOrdZ(1.0);
    m.cellUR()->setOrdZ(7.0);
    m.cellLR()->setOrdZ(3.0);
    m.setTraySize(size);
    m.calc();
    QCOMPARE(m.pocket(pocket.x(), pocket.y())->ordXY(), xy);
    QCOMPARE(m.pocket(pocket.x(), pocket.y())->ordZ(), 7.0);
}

void TstTray::triangleWarning_data()
{
    QTest::addColumn<double>("ulX");
    QTest::addColumn<bool>("warned");
    // UR at the origin, LR one mm to the right of it on the same line: h² − (a² + b²)
    // is 2 × ulX exactly in single precision.
    QTest::newRow("at the tolerance") << 0.5 << false;
    // With ulX = 0.5 the difference is 1.5² - (0.5² + 1²) = 1.0 and brings no warning, so the
    // limit itself is still accepted. With 0.75 it is 3.0625 - 1.5625 = 1.5, which does warn. Both
    // values are exact in binary, so rounding cannot tip the first case over the limit.
    QTest::newRow("above it") << 0.75 << true;
}

void TstTray::triangleWarning()
{
    QFETCH(double, ulX);
    QFETCH(bool, warned);
    TrayWorld world;
    Tray &m = world.m;
    m.cellUL()->setOrdXY(QPointF(ulX, 0));
    m.cellUR()->setOrdXY(QPointF(0, 0));
    m.cellLR()->setOrdXY(QPointF(-1, 0));
    XLogCapture log;
    // A skewed set of corners is only reported: the computation still returns 0.
    QCOMPARE(m.calc(), 0);
    int warnings = 0;
    for (const XLogCapture::Record &r : log.records())
        if (r.type == QtWarningMsg && r.text.startsWith(QStringLiteral("TrayM  Not a right triangle: ")))
            ++warnings;
    QCOMPARE(warnings, warned ? 1 : 0);
}

// The points are row and column. The first one gives the starting corner, the second shows which
// index runs faster, and the last confirms the far end. For dir 0, {0, 9} then {1, 9} means down
// the rightmost column first. The text names the slower direction first.
void TstTray::pickOrders_data()
{
    QTest::addColumn<int>("dir");
    QTest::addColumn<QList<QPoint>>("firstTwoAndLast");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QList<QPoint>{{0, 9}, {1, 9}, {19, 0}}
                       << "from right to left, from top to bottom";
    QTest::newRow("1") << 1 << QList<QPoint>{{19, 9}, {18, 9}, {0, 0}}
                       << "from right to left, from bottom to top";
    QTest::newRow("2") << 2 << QList<QPoint>{{0, 0}, {1, 0}, {19, 9}}
                       << "from left to right, from top to bottom";
    QTest::newRow("3") << 3 << QList<QPoint>{{19, 0}, {18, 0}, {0, 9}}
                       << "from left to right, from bottom to top";
    QTest::newRow("4") << 4 << QList<QPoint>{{0, 0}, {0, 1}, {19, 9}}
                       << "from top to bottom, from left to right";
    QTest::newRow("5") << 5 << QList<QPoint>{{0, 9}, {0, 8}, {19, 0}}
                       << "from top to bottom, from right to left";
    QTest::newRow("6") << 6 << QList<QPoint>{{19, 0}, {19, 1}, {0, 9}}
                       << "from bottom to top, from left to right";
    QTest::newRow("7") << 7 << QList<QPoint>{{19, 9}, {19, 8}, {0, 0}}
                       << "from bottom to top, from right to left";
    // A dir outside 0 to 7 gives the order of dir 4, here and for -1. The log line still shows the
    // number that was set, not 4.
    QTest::newRow("9") << 9 << QList<QPoint>{{0, 0}, {0, 1}, {19, 9}}
                       << "from top to bottom, from left to right";
    QTest::newRow("-1") << -1 << QList<QPoint>{{0, 0}, {0, 1}, {19, 9}}
                        << "from top to bottom, from left to right";
}

void TstTray::pickOrders()
{
    QFETCH(int, dir);
    QFETCH(QList<QPoint>, firstTwoAndLast);
    QFETCH(QString, text);
    TrayWorld world;
    Tray &a = world.a;
    const QList<Cell *> before = a.ioCells();
    a.setDir(dir);
    // The order follows dir at the next rebuild only.
    QCOMPARE(a.ioCells(), before);
    XLogCapture log;
    // Opening the tray again rebuilds the cell list, and only then does the new dir take effect.
    a.ioOpen();
    const QList<Cell *> cells = a.ioCells();
    QCOMPARE(cells.size(), 200);
    QCOMPARE(placeOf(cells.at(0)), firstTwoAndLast.at(0));
    QCOMPARE(placeOf(cells.at(1)), firstTwoAndLast.at(1));
    QCOMPARE(placeOf(cells.last()), firstTwoAndLast.at(2));
    // The three places checked above would not reveal a pocket listed twice. With 200 entries and
    // 200 distinct cells, none is repeated.
    QCOMPARE(QSet<Cell *>(cells.begin(), cells.end()).size(), 200);
    QCOMPARE(log.count(QStringLiteral("\"TrayA\" %1 %2").arg(dir).arg(text), QtInfoMsg), 1);
}

// The start cell is given as row and column counted from one. In row order, (3, 2) has 2 * 10 + 1
// = 21 pockets before it, which become unavailable; (20, 10) has 199. With dir 0 the order begins
// at the top of column 10, so (2, 10) has only one before it. `rest` is the payload from the start
// cell on.
void TstTray::startCell_data()
{
    QTest::addColumn<QString>("roles");
    QTest::addColumn<int>("dir");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<int>("unavailable");
    QTest::addColumn<int>("rest");
    QTest::newRow("input") << "in" << 4 << QPoint(3, 2) << 21 << 0;
    QTest::newRow("output") << "out" << 4 << QPoint(3, 2) << 21 << -2;
    QTest::newRow("input and output ends filled") << "in out" << 4 << QPoint(3, 2) << 21 << 0;
    QTest::newRow("aux") << "aux" << 4 << QPoint(1, 1) << 0 << 0;
    QTest::newRow("reject") << "ng" << 4 << QPoint(20, 10) << 199 << -2;
    QTest::newRow("column-wise") << "in" << 0 << QPoint(2, 10) << 1 << 0;
    QTest::newRow("no such pocket (0, 0)") << "in" << 4 << QPoint(0, 0) << 200 << 0;
    QTest::newRow("outside the grid") << "out" << 4 << QPoint(21, 1) << 200 << -2;
    // Without a role the start cell has no effect: no pocket becomes unavailable, and the whole
    // tray is left free.
    QTest::newRow("no role") << "" << 4 << QPoint(3, 2) << 0 << -2;
}

void TstTray::startCell()
{
    QFETCH(QString, roles);
    QFETCH(int, dir);
    QFETCH(QPoint, start);
    QFETCH(int, unavailable);
    QFETCH(int, rest);
    TrayWorld world;
    Tray &m = world.m;
    m.setDir(dir);
    // The new dir needs this rebuild before the start cell is set, since the pockets to block are
    // counted in pick order.
    m.ioOpen();
    // Looking for a substring is enough here, as no role name contains another: "ng" does not
    // match "in", and "in out" matches both.
    m.setIsInput(roles.contains(QStringLiteral("in")));
    m.setIsOutput(roles.contains(QStringLiteral("out")));
    m.setIsAux(roles.contains(QStringLiteral("aux")));
    m.setIsNg(roles.contains(QStringLiteral("ng")));
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    m.setPickCell(start);
    // Up to 200 payloads change, but an attached view is told once, by a single model reset.
    QCOMPARE(resets.size(), 1);
    const QList<Cell *> cells = m.ioCells();
    for (int i = 0; i < cells.size(); ++i)
        QCOMPARE(cells.at(i)->payloadId(), i < unavailable ? -1 : rest);
    // Unavailable pockets count neither as parts nor as room. For the input row, 200 - 21 = 179
    // parts remain and nothing is unoccupied.
    const int left = 200 - unavailable;
    QCOMPARE(m.remnant(), rest == 0 ? left : 0);
    QCOMPARE(m.unoccupied(), rest == -2 ? left : 0);
}

void TstTray::pickCellFindsFirstParcel()
{
    TrayWorld world;
    Tray &m = world.m;
    // With no parcel in the tray the answer is the first place, counted from one.
    QCOMPARE(m.pickCell(), QPoint(1, 1));
    m.pocket(0, 3)->setPayloadId(0);
    // Payload 0 is a part without an id of its own and does not count as a parcel, so the answer
    // stays at the first place.
    QCOMPARE(m.placeCell(), QPoint(1, 1));
    m.pocket(5, 9)->setPayloadId(8);
    m.pocket(2, 1)->setPayloadId(5);
    // Both parcels qualify, but row 2 comes before row 5 in row order. The pocket (2, 1) is
    // reported counted from one, as (3, 2).
    QCOMPARE(m.pickCell(), QPoint(3, 2));
    m.setDir(0);
    // Loading a size alone rebuilds the grid, which makes the new dir effective. The rebuild also
    // replaces the cells, so the two parcels have to be set again.
    m.ioSnapshotLoad(QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{20, 10}}});
    m.pocket(5, 9)->setPayloadId(8);
    m.pocket(2, 1)->setPayloadId(5);
    // Dir 0 works down the rightmost column first, so now the parcel at (5, 9) is met before the
    // one at (2, 1).
    QCOMPARE(m.placeCell(), QPoint(6, 10));
}

void TstTray::snapshotRoundTrip_data()
{
    QTest::addColumn<int>("dir");
    QTest::newRow("row-major") << 4;
    QTest::newRow("right to left, columns first") << 0;
    QTest::newRow("bottom to top, right to left") << 7;
}

// Each pocket comes back where it was, in a tray of another size and whatever the order.
void TstTray::snapshotRoundTrip()
{
    QFETCH(int, dir);
    TrayWorld world;
    Tray &m = world.m;
    m.setDir(dir);
    m.ioOpen();
    m.pocket(0, 0)->setPayloadId(-1);
    m.pocket(0, 1)->setPayloadId(0);
    m.pocket(7, 3)->setPayloadId(5);
    m.pocket(19, 9)->setPayloadId(-1);
    m.setIsCurrent(true);
    QJsonObject json;
    QCOMPARE(m.ioSnapshotStore(json), 0);
    // The JSON form stores rows before columns, the reverse of QSize(10, 20).
    QCOMPARE(json.value(QStringLiteral("RowsAndColumns")).toArray(), (QJsonArray{20, 10}));
    QCOMPARE(json.value(QStringLiteral("Dir")).toInt(), dir);
    QCOMPARE(json.value(QStringLiteral("IsCurrent")).toBool(), true);
    QVERIFY(json.contains(QStringLiteral("CellUL")));
    QCOMPARE(json.value(QStringLiteral("cells")).toArray().size(), 200);

    Tray &ng = world.ng;
    // The target starts with the opposite value, three rows and no current mark, so the checks
    // after the load can pass only if the stored values were applied.
    ng.setUseCap(false);
    QCOMPARE(ng.ioSnapshotLoad(json), 0);
    QCOMPARE(ng.traySize(), QSize(10, 20));
    QCOMPARE(ng.dir(), dir);
    QVERIFY(ng.isCurrent());
    QVERIFY(ng.useCap());
    // One list fits the three orders: the cells are stored and read back in the same pick order,
    // so each payload returns to its own row and column.
    QCOMPARE(unusual(ng, -2), (QStringList{"0:0=-1", "0:1=0", "7:3=5", "19:9=-1"}));
    // The stored order is the pick order.
    if (dir == 4)
        QCOMPARE(json.value(QStringLiteral("cells")).toArray().at(73).toInt(), 5);
}

void TstTray::snapshotEdges()
{
    TrayWorld world;
    Tray &m = world.m;
    QJsonArray cells;
    for (int i = 0; i < 199; ++i)
        cells.append(0);
    // A wrong length: the size is applied, the pockets stay free.
    m.ioSnapshotLoad(
        QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{5, 6}}, {QStringLiteral("cells"), cells}});
    // The pair was stored as 5 rows and 6 columns, which is QSize(6, 5) with 30 pockets. The 199
    // entries do not match that number, so none of them is applied.
    QCOMPARE(m.traySize(), QSize(6, 5));
    QCOMPARE(unusual(m, -2), QStringList());

    // Without a size the grid stays as it is and cells that fit are applied; a value that
    // is no payload leaves its pocket free (read as 0 it would be a part to pick).
    QList<Cell *> before = m.ioCells();
    QJsonArray thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(i == 2 ? QJsonValue(7) : QJsonValue(QStringLiteral("x")));
    m.ioSnapshotLoad(
        QJsonObject{{QStringLiteral("cells"), thirty}, {QStringLiteral("Dir"), QStringLiteral("7")}});
    QCOMPARE(m.ioCells(), before);
    // The dir was given as text, not as a number, so the current one stays.
    QCOMPARE(m.dir(), 4);
    QCOMPARE(m.pocket(0, 2)->payloadId(), 7);
    QCOMPARE(m.pocket(4, 5)->payloadId(), Holder::Free);

    // Sizes that are no tray keep the current numbers (and still rebuild).
    m.ioSnapshotLoad(QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{1e9, -3}}});
    // Neither 1e9 rows nor -3 columns is accepted, so both numbers stay as they were.
    QCOMPARE(m.traySize(), QSize(6, 5));
    QVERIFY(m.ioCells() != before);
    m.ioSnapshotLoad(QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{QStringLiteral("x"), 4}}});
    // Each number is judged on its own: the text leaves the 5 rows, while the 4 columns are taken.
    QCOMPARE(m.traySize(), QSize(4, 5));
    m.setTraySize(QSize(0, 3));
    // Set directly, the size is accepted or refused as a pair. The 3 rows would be valid, but the
    // zero columns refuse both.
    QCOMPARE(m.traySize(), QSize(4, 5));
}

void TstTray::configurationForm()
{
    TrayWorld world;
    Tray &m = world.m;
    m.pocket(2, 9)->setPayloadId(3);
    QJsonObject json;
    QCOMPARE(m.ioStore(json), 0);
    QCOMPARE(json.value(QStringLiteral("RowsAndColumns")).toArray(), (QJsonArray{20, 10}));
    // In this form each pocket has its own entry, with its zero-based row and column as the key,
    // instead of a place in one array.
    QCOMPARE(json.value(QStringLiteral("2:9")).toObject(), (QJsonObject{{QStringLiteral("payloadId"), 3}}));
    QCOMPARE(json.value(QStringLiteral("19:9")).toObject(), (QJsonObject{{QStringLiteral("payloadId"), -2}}));
    QVERIFY(json.value(QStringLiteral("CellLR")).toObject().contains(QStringLiteral("ord")));

    Tray &a = world.a;
    a.setUseCap(false);
    a.ioLoad(QJsonObject{
        {QStringLiteral("RowsAndColumns"), QJsonArray{3, 10}},
        {QStringLiteral("2:9"), QJsonObject{{QStringLiteral("payloadId"), 7}}},
        {QStringLiteral("2:8"), QJsonObject{{QStringLiteral("payloadId"), QStringLiteral("7")}}}});
    QCOMPARE(a.traySize(), QSize(10, 3));
    // The settings set the tray, not what its pockets hold: a part given pocket by pocket
    // (the older form) is not taken.
    QCOMPARE(a.pocket(2, 9)->payloadId(), -2);
    QCOMPARE(a.pocket(2, 8)->payloadId(), -2);
    // The loaded object says nothing about the capacity setting, and the load turns it back on.
    QVERIFY(a.useCap());
}

void TstTray::resets()
{
    TrayWorld world;
    Tray &m = world.m;
    // TrayM is input and output: full; TrayNG empty; TrayA as aux full.
    for (Tray *tray : world.trays())
        tray->ioReset();
    QCOMPARE(unusual(m, 0), QStringList());
    QCOMPARE(unusual(world.ng, -2), QStringList());
    QCOMPARE(unusual(world.a, 0), QStringList());
    // Output before aux.
    world.a.setIsOutput(true);
    world.a.ioReset();
    // TrayA is still marked aux, which alone filled it above. As an output as well, it comes out
    // empty.
    QCOMPARE(unusual(world.a, -2), QStringList());

    m.setDir(0);
    m.setTraySize(QSize(4, 4));
    m.cellUL()->setOrdXY(QPointF(1, 2));
    // The hard reset brings back the factory dir, size and corners, rebuilds the grid from them
    // and then fills it by role. The second cell of the list, at (0, 1), proves that the order
    // itself was rebuilt and not just the dir number.
    QCOMPARE(m.hardReset(), 0);
    QCOMPARE(m.dir(), 4);
    QCOMPARE(m.traySize(), QSize(10, 20));
    QCOMPARE(m.cellUL()->ordXY(), QPointF(810, -20));
    QCOMPARE(placeOf(m.ioCells().at(1)), QPoint(0, 1));
    QCOMPARE(unusual(m, 0), QStringList());
}

void TstTray::modelAnswers()
{
    TrayWorld world;
    Tray &m = world.m;
    QCOMPARE(m.rowCount(), 20);
    QCOMPARE(m.columnCount(), 10);
    m.pocket(12, 3)->setPayloadId(-1);
    QCOMPARE(m.data(m.index(12, 3), Qt::DisplayRole), QVariant(-1));
    QCOMPARE(m.data(m.index(12, 3), Qt::DecorationRole).value<QColor>(), m.pocket(12, 3)->cellColor());
    QCOMPARE(m.data(m.index(12, 3), Qt::ToolTipRole), QVariant(QStringLiteral("123")));

    // A size written alone: the model claims the new rows but has no pockets for them.
    XLogCapture log;
    m.setTrayRows(21);
    QVERIFY(!m.data(m.index(20, 0), Qt::DisplayRole).isValid());
    QCOMPARE(log.count(QStringLiteral("QPoint(20,0) no in"), QtCriticalMsg), 1);
    const Tray unopened(QStringLiteral("TrayA"), QStringLiteral("TrayA"));
    // Before the tray is opened there are no cells, so the answer is an invalid QVariant and a
    // logged error.
    QVERIFY(!unopened.data(m.index(0, 0)).isValid());
    QCOMPARE(log.count(QStringLiteral("QPoint(0,0) not in cells, size: 0"), QtCriticalMsg), 1);
}

void TstTray::modelStaysConsistent()
{
    TrayWorld world;
    Tray &m = world.m;
    // The tester listens to the model's signals and checks the model's answers after them; in this
    // mode an inconsistency fails the test. It must be attached before the first change.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.setTraySize(QSize(4, 3));
    m.ioReset();
    m.setPickCell(QPoint(2, 2));
    // The second argument is the position in pick order. With 4 columns, 11 = 2 * 4 + 3 is pocket
    // (2, 3), and the 5 of the next call is pocket (1, 1).
    m.afterCellPick(0, 11);
    m.afterCellPlace(1, 5);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), m.index(2, 3));
    QCOMPARE(changed.at(1).at(0).toModelIndex(), m.index(1, 1));
    QJsonObject json;
    m.ioSnapshotStore(json);
    world.a.ioSnapshotLoad(json);
    m.hardReset();
    m.ioLoad(QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{2, 2}}});
    QCOMPARE(m.rowCount(), 2);
}

// The run calls from its own thread; a view attached to the tray sees every model
// signal on the tray's thread.
void TstTray::modelChangesStayOnTheTraysThread()
{
    TrayWorld world;
    Tray &m = world.m;
    QList<QThread *> signalled;
    const auto note = [&] { signalled << QThread::currentThread(); };
    // A direct connection runs the lambda on the thread that emits the signal, and this is what
    // gets recorded. A queued one would move it to the tray's thread and hide a signal from the
    // wrong thread.
    connect(&m, &QAbstractItemModel::modelReset, &m, note, Qt::DirectConnection);
    connect(&m, &QAbstractItemModel::dataChanged, &m, note, Qt::DirectConnection);
    std::unique_ptr<QThread> run(QThread::create([&] {
        m.ioReset();
        m.setPickCell(QPoint(2, 1));
        m.afterCellPick(0, 3);
        m.ioSnapshotLoad(QJsonObject{{QStringLiteral("RowsAndColumns"), QJsonArray{4, 4}}});
    }));
    run->start();
    // The main thread has to keep handling events while the run works, because model changes
    // handed over to the tray's thread are carried out there. A plain wait would leave them
    // undelivered.
    while (!run->wait(1))
        QCoreApplication::processEvents();
    // One signal for each of the four calls: three resets and one changed pocket.
    QTRY_COMPARE(signalled.size(), 4);
    for (QThread *thread : std::as_const(signalled))
        QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(m.traySize(), QSize(4, 4));
}

// Only the corner heights come from the other tray. The X and Y positions stay TrayA's own, and UR
// keeps 2.0 because TrayM's UR was not changed.
void TstTray::copyFromOther()
{
    TrayWorld world;
    world.m.cellUL()->setOrdZ(3.5);
    world.m.cellLR()->setOrdZ(4.5);
    world.a.copyFromOtherUi(&world.m);
    QCOMPARE(world.a.cellUL()->ordXY(), QPointF(648.4, -20));
    QCOMPARE(world.a.cellUR()->ordXY(), QPointF(536.4, -20));
    QCOMPARE(world.a.cellLR()->ordXY(), QPointF(536.4, 269));
    QCOMPARE(world.a.cellUL()->ordZ(), 3.5);
    QCOMPARE(world.a.cellUR()->ordZ(), 2.0);
    QCOMPARE(world.a.cellLR()->ordZ(), 4.5);

    Tray fresh(QStringLiteral("TrayM"), QStringLiteral("TrayM"));
    // The copy does not merely leave X and Y alone: this moved corner returns to TrayM's factory
    // position, not to TrayA's.
    fresh.cellUL()->setOrdXY(QPointF(1, 1));
    fresh.copyFromOtherUi(&world.a);
    QCOMPARE(fresh.cellUL()->ordXY(), QPointF(810, -20));
    QCOMPARE(fresh.cellLR()->ordXY(), QPointF(698, 269));
}

QTEST_GUILESS_MAIN(TstTray)
#include "tst_tray.moc"
