// Where the program places a secondary window (placing.mjs), tried alone over random
// sequences of windows opened, moved by the operator and closed, on screens framed as the
// window managers tried frame them. Whatever came before, a window placed keeps its frame
// on the screen, keeps off the main window's bars and the page's run buttons where the
// screen leaves room below them, and leaves every window that was in sight partly in sight.
#include <QJSEngine>
#include <QRandomGenerator>
#include <QRect>
#include <QTest>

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
// moved by the operator anywhere on the screen, some closed, the main window's page with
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
    const QList<QSize> sizes =
        tall ? QList<QSize>{{1138, 640}, {1138, 900}, {1600, 900}} : QList<QSize>{{1138, 640}};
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
                // The operator drags one anywhere on the screen, frame and all, and raises it.
                Window moved = open.takeAt(random.bounded(int(open.size())));
                moved.rect.moveTo(random.bounded(0, 1920 - moved.rect.width()), random.bounded(75, 500));
                open << moved;
                continue;
            }
            if (open.size() >= 9)
                continue;
            const QSize size = sizes[random.bounded(int(sizes.size()))];
            QList<QJSValue> others;
            for (const Window &window : std::as_const(open)) {
                QJSValue other = engine.newObject();
                other.setProperty(QStringLiteral("rect"), rect(window.rect));
                other.setProperty(QStringLiteral("margins"), this->margins(window.margins));
                other.setProperty(QStringLiteral("bands"),
                                  list({rect(QRect(0, window.rect.height() - 60, window.rect.width(), 60))}));
                others << other;
            }
            QList<QJSValue> clears;
            for (const QRect &r : std::as_const(clear))
                clears << rect(r);
            QJSValue situation = engine.newObject();
            QJSValue sizeValue = engine.newObject();
            sizeValue.setProperty(QStringLiteral("width"), size.width());
            sizeValue.setProperty(QStringLiteral("height"), size.height());
            situation.setProperty(QStringLiteral("size"), sizeValue);
            situation.setProperty(QStringLiteral("margins"), this->margins(margins));
            situation.setProperty(QStringLiteral("host"), rect(host));
            situation.setProperty(QStringLiteral("room"),
                                  screen ? rect(room) : QJSValue(QJSValue::NullValue));
            situation.setProperty(QStringLiteral("clear"), list(clears));
            situation.setProperty(QStringLiteral("others"), list(others));
            situation.setProperty(QStringLiteral("bands"),
                                  list({rect(QRect(0, size.height() - 60, size.width(), 60))}));
            situation.setProperty(QStringLiteral("step"), 40);
            const QJSValue place = placing.property(QStringLiteral("placeOver")).call({situation});
            QVERIFY2(!place.isError(), fail(place.toString()));
            const Window placed{QRect(QPoint(place.property(QStringLiteral("x")).toInt(),
                                             place.property(QStringLiteral("y")).toInt()),
                                      size),
                                margins};
            const QRect frame = frameOf(placed);
            const QString where = QStringLiteral("%1x%2 placed at %3,%4 beside %5 windows")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(placed.rect.x())
                                      .arg(placed.rect.y())
                                      .arg(open.size());
            // On the screen (where there is none, a cascade may go past the main window).
            if (screen)
                QVERIFY2(room.contains(frame), fail(where));
            // Clear of the bars and the run buttons where the screen has room below them.
            const int below = std::accumulate(clear.cbegin(), clear.cend(), 0, [](int low, const QRect &r) {
                return std::max(low, r.bottom() + 1);
            });
            const bool fits =
                (screen ? room.bottom() + 1 - margins.bottom : host.bottom() + 1) - size.height() >=
                below + margins.top;
            if (fits) {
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

QTEST_GUILESS_MAIN(TstWindowPlacing)

#include "tst_windowplacing.moc"
