// Where the program places a secondary window (placing.mjs), tried alone over random
// sequences of windows opened, moved by the operator and closed, on screens framed as the
// window managers tried frame them. Whatever came before, a window placed keeps its frame
// on the screen, keeps off the main window's bars and the page's run buttons where the
// screen leaves room below them, and leaves every window that was in sight partly in sight.
#include <QJSEngine>
#include <QRandomGenerator>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <numeric>

namespace {

struct Margins {
    int left, top, right, bottom;
};

// The frames of openbox, icewm and jwm, and the room the program assumes where none tells.
constexpr Margins frames[] = {{1, 20, 1, 5}, {5, 24, 5, 5}, {4, 27, 4, 4}, {8, 40, 8, 8}};

struct Window {
    QRect rect;
    Margins margins;
};

QRect frameOf(const Window &window)
{
    return window.rect.adjusted(-window.margins.left, -window.margins.top, window.margins.right,
                                window.margins.bottom);
}

// Whether a square of side by side of the rectangle lies outside every rectangle over it,
// read place by place (a reference apart from the module's own search): every fourth
// pixel first, every pixel where that finds none.
bool squareInSight(const QRect &rect, const QList<QRect> &over, int side)
{
    QList<QRect> near;
    for (const QRect &cover : over) {
        if (cover.intersects(rect))
            near << cover;
    }
    for (const int step : {4, 1}) {
        for (int y = rect.top(); y + side - 1 <= rect.bottom(); y += step) {
            for (int x = rect.left(); x + side - 1 <= rect.right(); x += step) {
                const QRect square(x, y, side, side);
                if (std::none_of(near.cbegin(), near.cend(),
                                 [&](const QRect &cover) { return cover.intersects(square); }))
                    return true;
            }
        }
    }
    return false;
}

} // namespace

class TstWindowPlacing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void partlySeenFindsTheSquareLeft_data();
    void partlySeenFindsTheSquareLeft();
    void randomSequences_data();
    void randomSequences();
    void shownAgainLeavesOthersInSight_data();
    void shownAgainLeavesOthersInSight();
    void tallWindowsFitBelowWhatStaysClear_data();
    void tallWindowsFitBelowWhatStaysClear();

private:
    QJSValue rect(const QRect &r)
    {
        QJSValue value = engine.newObject();
        value.setProperty(QStringLiteral("x"), r.x());
        value.setProperty(QStringLiteral("y"), r.y());
        value.setProperty(QStringLiteral("width"), r.width());
        value.setProperty(QStringLiteral("height"), r.height());
        return value;
    }
    QJSValue margins(const Margins &m)
    {
        QJSValue value = engine.newObject();
        value.setProperty(QStringLiteral("left"), m.left);
        value.setProperty(QStringLiteral("top"), m.top);
        value.setProperty(QStringLiteral("right"), m.right);
        value.setProperty(QStringLiteral("bottom"), m.bottom);
        return value;
    }
    QJSValue list(const QList<QJSValue> &values)
    {
        QJSValue array = engine.newArray(uint(values.size()));
        for (qsizetype i = 0; i < values.size(); ++i)
            array.setProperty(quint32(i), values[i]);
        return array;
    }

    // The situation a placing reads (see placing.mjs), buttons along every window's bottom.
    QJSValue situation(const QSize &size, const Margins &frame, const QRect &host, const QRect *room,
                       const QList<QRect> &clear, const QList<Window> &open)
    {
        const auto bottomBand = [&](const QSize &of) {
            return list({rect(QRect(0, of.height() - 60, of.width(), 60))});
        };
        QList<QJSValue> others;
        for (const Window &window : open) {
            QJSValue other = engine.newObject();
            other.setProperty(QStringLiteral("rect"), rect(window.rect));
            other.setProperty(QStringLiteral("margins"), margins(window.margins));
            other.setProperty(QStringLiteral("bands"), bottomBand(window.rect.size()));
            others << other;
        }
        QList<QJSValue> clears;
        for (const QRect &r : clear)
            clears << rect(r);
        QJSValue value = engine.newObject();
        QJSValue sizeValue = engine.newObject();
        sizeValue.setProperty(QStringLiteral("width"), size.width());
        sizeValue.setProperty(QStringLiteral("height"), size.height());
        value.setProperty(QStringLiteral("size"), sizeValue);
        value.setProperty(QStringLiteral("margins"), margins(frame));
        value.setProperty(QStringLiteral("host"), rect(host));
        value.setProperty(QStringLiteral("room"), room ? rect(*room) : QJSValue(QJSValue::NullValue));
        value.setProperty(QStringLiteral("clear"), list(clears));
        value.setProperty(QStringLiteral("others"), list(others));
        value.setProperty(QStringLiteral("bands"), bottomBand(size));
        value.setProperty(QStringLiteral("step"), 40);
        return value;
    }

    QJSEngine engine;
    QJSValue placing;
};

void TstWindowPlacing::initTestCase()
{
    placing = engine.importModule(QStringLiteral(":/qt/qml/tovra/content/placing.mjs"));
    QVERIFY2(!placing.isError(), qPrintable(placing.toString()));
}

void TstWindowPlacing::partlySeenFindsTheSquareLeft_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QList<QRect>>("over");
    QTest::addColumn<bool>("seen");
    const QRect window(100, 100, 400, 300);
    QTest::newRow("nothing over it") << window << QList<QRect>{} << true;
    QTest::newRow("wholly under one") << window << QList<QRect>{QRect(90, 90, 420, 320)} << false;
    QTest::newRow("a strip 40 wide left at the right")
        << window << QList<QRect>{QRect(0, 0, 460, 500)} << true;
    QTest::newRow("a strip 39 wide left at the right")
        << window << QList<QRect>{QRect(0, 0, 461, 500)} << false;
    QTest::newRow("a title bar left at the top") << window << QList<QRect>{QRect(0, 140, 600, 400)} << true;
    // Four windows over it leave only a hole in the middle, of 40 by 40.
    QTest::newRow("a hole between four") << window
                                         << QList<QRect>{QRect(100, 100, 200, 130), QRect(340, 100, 160, 300),
                                                         QRect(100, 270, 300, 130), QRect(100, 100, 200, 300)}
                                         << true;
    QTest::newRow("a hole too small") << window
                                      << QList<QRect>{QRect(100, 100, 400, 131), QRect(339, 100, 161, 300),
                                                      QRect(100, 270, 400, 130), QRect(100, 100, 200, 300)}
                                      << false;
}

// The module's search for a square in sight against the rectangles it may be found between.
void TstWindowPlacing::partlySeenFindsTheSquareLeft()
{
    QFETCH(QRect, window);
    QFETCH(QList<QRect>, over);
    QFETCH(bool, seen);
    QList<QJSValue> covers;
    for (const QRect &r : over)
        covers << rect(r);
    const QJSValue told =
        placing.property(QStringLiteral("partlySeen")).call({rect(window), list(covers), 40});
    QVERIFY2(!told.isError(), qPrintable(told.toString()));
    QCOMPARE(told.toBool(), seen);
    QCOMPARE(squareInSight(window, over, 40), seen);
}

void TstWindowPlacing::randomSequences_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("screen");
    QTest::addColumn<bool>("tall");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::addRow("seed %u%s%s", seed, seed % 4 == 0 ? " without a screen" : "",
                      seed % 3 == 0 ? " with tall windows" : "")
            << seed << (seed % 4 != 0) << (seed % 3 == 0);
}

// Windows of the program's sizes opened one after another (nine at most at once), some
// moved by the operator anywhere on the screen or just off another, some closed, some hidden
// and shown again where they stood (beside other windows by then), the main window's page with
// run buttons or without. Among windows of the common size every window in sight stays in
// sight; a tall one (1600 by 900, 1138 by 900) leaves the screen no room for that where a
// window stands in the middle, and is only kept on the screen and clear of the bars.
void TstWindowPlacing::randomSequences()
{
    QFETCH(quint32, seed);
    QFETCH(bool, screen);
    QFETCH(bool, tall);
    QRandomGenerator random(seed);
    const auto fail = [&](const QString &what) {
        return qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(what));
    };
    // Each size with the least height the window may be given: the options window keeps 900.
    const QList<std::pair<QSize, int>> sizes =
        tall ? QList<std::pair<QSize, int>>{{{1138, 640}, 640}, {{1138, 900}, 900}, {{1600, 900}, 640}}
             : QList<std::pair<QSize, int>>{{{1138, 640}, 640}};
    for (int sequence = 0; sequence < 6; ++sequence) {
        const Margins margins = frames[random.bounded(int(std::size(frames)))];
        // A panel at the bottom (jwm's tray, icewm's task bar) or none.
        const int panel = random.bounded(2) ? 26 : 0;
        const QRect room(0, 0, 1920, 1080 - panel);
        const QRect host(0, 0, 1920, 1080);
        QList<QRect> clear{QRect(0, 0, 1920, 75)};
        if (random.bounded(2))
            clear << QRect(1057, 81, 365, 35);
        QList<Window> open;
        for (int step = 0; step < 14; ++step) {
            const int action = random.bounded(10);
            if (!open.isEmpty() && action == 0) {
                open.removeAt(random.bounded(int(open.size())));
                continue;
            }
            if (!open.isEmpty() && action == 1) {
                // The operator drags one anywhere on the screen, frame and all, or just off
                // another window, and raises it.
                Window moved = open.takeAt(random.bounded(int(open.size())));
                if (!open.isEmpty() && random.bounded(2)) {
                    const QPoint near = open[random.bounded(int(open.size()))].rect.topLeft();
                    moved.rect.moveTo(std::clamp(near.x() + random.bounded(-80, 81), 0, 1920 - moved.rect.width()),
                                      std::clamp(near.y() + random.bounded(-80, 81), 75, 500));
                } else {
                    moved.rect.moveTo(random.bounded(0, 1920 - moved.rect.width()), random.bounded(75, 500));
                }
                open << moved;
                continue;
            }
            // One hidden and shown again where it stood (the operator's place, chosen beside
            // other windows than those open now), or one opened anew.
            const bool again = !open.isEmpty() && action == 2;
            Window back;
            if (again)
                back = open.takeAt(random.bounded(int(open.size())));
            else if (open.size() >= 9)
                continue;
            const auto [own, shortest] = sizes[random.bounded(int(sizes.size()))];
            QSize size = again ? back.rect.size() : own;
            QJSValue now = situation(size, margins, host, screen ? &room : nullptr, clear, open);
            const int below = std::accumulate(clear.cbegin(), clear.cend(), 0, [](int low, const QRect &r) {
                return std::max(low, r.bottom() + 1);
            });
            const auto fitsAt = [&](int height) {
                return (screen ? room.bottom() + 1 - margins.bottom : host.bottom() + 1) - height >=
                       below + margins.top;
            };
            if (!again) {
                // A window opened anew is as tall as its own height where that fits below what
                // stays clear, else as tall as fits there, never below its least.
                const QJSValue told = placing.property(QStringLiteral("heightFor")).call({now, shortest});
                QVERIFY2(told.isNumber(), fail(told.toString()));
                const int height = told.toInt();
                const QString sized = QStringLiteral("%1 px tall of its own %2 (least %3, panel %4)")
                                          .arg(height)
                                          .arg(own.height())
                                          .arg(shortest)
                                          .arg(panel);
                QVERIFY2(height <= own.height() && height >= std::min(own.height(), shortest), fail(sized));
                if (fitsAt(own.height()) || !screen)
                    QVERIFY2(height == own.height(), fail(sized));
                else if (fitsAt(shortest))
                    QVERIFY2(fitsAt(height) && !fitsAt(height + 1), fail(sized));
                else
                    QVERIFY2(height == shortest, fail(sized));
                size.setHeight(height);
                now = situation(size, margins, host, screen ? &room : nullptr, clear, open);
            }
            const QJSValue place =
                again ? placing.property(QStringLiteral("placeBack")).call({now, back.rect.x(), back.rect.y()})
                      : placing.property(QStringLiteral("placeOver")).call({now});
            QVERIFY2(!place.isError(), fail(place.toString()));
            const Window placed{QRect(QPoint(place.property(QStringLiteral("x")).toInt(),
                                             place.property(QStringLiteral("y")).toInt()),
                                      size),
                                margins};
            const QRect frame = frameOf(placed);
            const QString where = QStringLiteral("%1x%2 %3 at %4,%5 beside %6 windows")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(again ? QStringLiteral("shown again from %1,%2 and put")
                                                       .arg(back.rect.x())
                                                       .arg(back.rect.y())
                                                 : QStringLiteral("placed"))
                                      .arg(placed.rect.x())
                                      .arg(placed.rect.y())
                                      .arg(open.size());
            // On the screen (where there is none, a cascade may go past the main window).
            if (screen)
                QVERIFY2(room.contains(frame), fail(where));
            // Clear of the bars and the run buttons where the screen has room below them.
            if (fitsAt(size.height())) {
                for (const QRect &r : std::as_const(clear))
                    QVERIFY2(!r.intersects(screen ? frame : placed.rect.adjusted(0, -margins.top, 0, 0)),
                             fail(where + QStringLiteral(" covers %1,%2 %3x%4")
                                              .arg(r.x())
                                              .arg(r.y())
                                              .arg(r.width())
                                              .arg(r.height())));
            }
            // Every window in sight before is in sight after, while nine standard windows
            // leave room enough for that.
            for (qsizetype i = 0; i < open.size(); ++i) {
                QList<QRect> over;
                for (qsizetype j = i + 1; j < open.size(); ++j)
                    over << frameOf(open[j]);
                // A square of one and a half title bars, as the module keeps in sight.
                const bool before = squareInSight(frameOf(open[i]), over, 60);
                over << frame;
                if (before && screen && !tall)
                    QVERIFY2(squareInSight(frameOf(open[i]), over, 60),
                             fail(where + QStringLiteral(" hides the window at %1,%2")
                                              .arg(open[i].rect.x())
                                              .arg(open[i].rect.y())));
            }
            open << placed;
        }
    }
}

void TstWindowPlacing::shownAgainLeavesOthersInSight_data()
{
    QTest::addColumn<QList<QPoint>>("standing");
    QTest::addColumn<QPoint>("left");
    QTest::addColumn<bool>("kept");
    // Two windows put back after being dragged off the screen, one a title bar off the
    // other, and shown again later: a title bar's strip of the lower one is not in sight.
    QTest::newRow("a title bar off another") << QList<QPoint>{{44, 142}} << QPoint(84, 182) << false;
    QTest::newRow("on another's place") << QList<QPoint>{{291, 188}} << QPoint(291, 188) << false;
    QTest::newRow("less than a title bar across, more down")
        << QList<QPoint>{{267, 158}} << QPoint(291, 210) << false;
    QTest::newRow("among three") << QList<QPoint>{{44, 142}, {391, 300}, {700, 400}} << QPoint(431, 340)
                                 << false;
    QTest::newRow("well off it") << QList<QPoint>{{291, 188}} << QPoint(700, 400) << true;
}

// A window the operator moved and hid comes back where it was left, unless the windows open
// since stand there: then no window in sight is put out of sight by it.
void TstWindowPlacing::shownAgainLeavesOthersInSight()
{
    QFETCH(QList<QPoint>, standing);
    QFETCH(QPoint, left);
    QFETCH(bool, kept);
    const Margins margins{8, 40, 8, 8};
    const QRect screen(0, 0, 1920, 1080);
    const QList<QRect> clear{QRect(0, 0, 1920, 75)};
    QList<Window> open;
    for (const QPoint &at : standing)
        open << Window{QRect(at, QSize(1138, 640)), margins};
    const QJSValue place = placing.property(QStringLiteral("placeBack"))
                               .call({situation(QSize(1138, 640), margins, screen, &screen, clear, open),
                                      left.x(), left.y()});
    QVERIFY2(!place.isError(), qPrintable(place.toString()));
    const Window back{QRect(QPoint(place.property(QStringLiteral("x")).toInt(),
                                   place.property(QStringLiteral("y")).toInt()),
                            QSize(1138, 640)),
                      margins};
    const QRect frame = frameOf(back);
    QVERIFY(screen.contains(frame));
    QVERIFY(!frame.intersects(clear.first()));
    if (kept)
        QCOMPARE(back.rect.topLeft(), left);
    for (qsizetype i = 0; i < open.size(); ++i) {
        QList<QRect> over;
        for (qsizetype j = i + 1; j < open.size(); ++j)
            over << frameOf(open[j]);
        if (!squareInSight(frameOf(open[i]), over, 60))
            continue;
        over << frame;
        QVERIFY2(squareInSight(frameOf(open[i]), over, 60),
                 qPrintable(QStringLiteral("put at %1,%2 hides the window at %3,%4")
                                .arg(back.rect.x())
                                .arg(back.rect.y())
                                .arg(open[i].rect.x())
                                .arg(open[i].rect.y())));
    }
}

void TstWindowPlacing::tallWindowsFitBelowWhatStaysClear_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("panel");
    // Where the run buttons end, on the screen.
    QTest::addColumn<int>("buttonsEnd");
    QTest::addColumn<QSize>("own");
    QTest::addColumn<int>("least");
    QTest::addColumn<bool>("screen");
    QTest::addColumn<int>("height");
    // jwm, its title bar over the main window's at the top: 1054 - 4 - 140 - 27 px.
    QTest::newRow("jwm, the main window's title bar on top")
        << 2 << 26 << 140 << QSize(1600, 900) << 640 << true << 883;
    QTest::newRow("icewm, its task bar") << 1 << 26 << 140 << QSize(1600, 900) << 640 << true << 885;
    QTest::newRow("openbox, room enough") << 0 << 0 << 140 << QSize(1600, 900) << 640 << true << 900;
    QTest::newRow("a least of 900 is kept") << 2 << 26 << 140 << QSize(1138, 900) << 900 << true << 900;
    QTest::newRow("never below its least") << 2 << 26 << 500 << QSize(1600, 900) << 640 << true << 640;
    QTest::newRow("a short window is not made taller")
        << 2 << 26 << 900 << QSize(1138, 400) << 640 << true << 400;
    QTest::newRow("without a screen, its own") << 2 << 26 << 140 << QSize(1600, 900) << 640 << false << 900;
}

// A tall window that places itself is made as short as the room below the run buttons lets
// it, and is then placed wholly in that room; where even its least height does not fit, it
// keeps that height and its frame stays on the screen.
void TstWindowPlacing::tallWindowsFitBelowWhatStaysClear()
{
    QFETCH(int, frame);
    QFETCH(int, panel);
    QFETCH(int, buttonsEnd);
    QFETCH(QSize, own);
    QFETCH(int, least);
    QFETCH(bool, screen);
    QFETCH(int, height);
    const Margins margins = frames[frame];
    const QRect room(0, 0, 1920, 1080 - panel);
    const QRect host(0, 0, 1920, 1080);
    const QList<QRect> clear{QRect(0, 0, 1920, 75), QRect(1057, buttonsEnd - 35, 365, 35)};
    const QJSValue told =
        placing.property(QStringLiteral("heightFor"))
            .call({situation(own, margins, host, screen ? &room : nullptr, clear, {}), least});
    QVERIFY2(told.isNumber(), qPrintable(told.toString()));
    QCOMPARE(told.toInt(), height);
    const QSize size(own.width(), height);
    const QJSValue place = placing.property(QStringLiteral("placeOver"))
                               .call({situation(size, margins, host, screen ? &room : nullptr, clear, {})});
    QVERIFY2(!place.isError(), qPrintable(place.toString()));
    const QRect placed = frameOf(Window{QRect(QPoint(place.property(QStringLiteral("x")).toInt(),
                                                     place.property(QStringLiteral("y")).toInt()),
                                              size),
                                        margins});
    if (!screen)
        return;
    QVERIFY(room.contains(placed));
    if (placed.height() <= room.bottom() + 1 - buttonsEnd) {
        for (const QRect &r : clear)
            QVERIFY2(!r.intersects(placed), qPrintable(QStringLiteral("frame at y %1").arg(placed.y())));
    } else {
        QCOMPARE(placed.bottom(), room.bottom());
    }
}

QTEST_GUILESS_MAIN(TstWindowPlacing)

#include "tst_windowplacing.moc"
