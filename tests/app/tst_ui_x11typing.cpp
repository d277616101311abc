// Keys typed among clicks while the window manager lags, in random sequences under each
// manager a station may run: the operator clicks into the main window or into the Job
// window's Name field and types short bursts, the manager stopped and let go on at random
// moments between them (a loaded station's manager holds the clicks while the keys go
// ahead). Whatever the order of these, every key typed after a click into the field and
// before the next click elsewhere lands in the field, once, in the order typed; no other
// key does; and no key is left down on the X server. A failure prints its seed
// (TOVRA_TYPING_SEED repeats it).
#include "ManagedScreen.h"

#include <QRandomGenerator>
#include <QScopeGuard>

class TstUiX11Typing : public QObject, public ManagedScreen {
    Q_OBJECT

public:
    explicit TstUiX11Typing(VirtualDisplay &display) : ManagedScreen(display) {}

private slots:
    void initTestCase();
    void keysFollowTheirClicks_data();
    void keysFollowTheirClicks();
    void cleanupTestCase();
};

namespace {

// Whether the X server holds any key down.
bool aKeyDown()
{
    xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(x11(), xcb_query_keymap(x11()), nullptr);
    bool down = false;
    for (int i = 0; reply && i < 32; ++i)
        down = down || reply->keys[i] != 0;
    std::free(reply);
    return down;
}

} // namespace

void TstUiX11Typing::initTestCase()
{
    if (!display.missing.isEmpty())
        QSKIP(qPrintable(display.missing));
    QVERIFY2(display.error.isEmpty(), qPrintable(display.error));
    const QString failed = start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstUiX11Typing::keysFollowTheirClicks_data()
{
    managerRows();
}

void TstUiX11Typing::keysFollowTheirClicks()
{
    QFETCH(VirtualDisplay::Manager, manager);
    const QString jobName = QStringLiteral("windowJob");
    QVERIFY(hideAll({jobName, QStringLiteral("windowException")}));
    TAKE_OVER(*this, manager);
    QVERIFY(showAll({jobName}));
    QQuickWindow *job = windowNamed(jobName);
    QQuickItem *name = ui->shown(QStringLiteral("job.newName"));
    QVERIFY(name);
    QQuickItem *label = ui->item(QStringLiteral("header.label"));
    QVERIFY(label);
    const QPoint inTheMain = label->mapToGlobal(QPointF(label->width() / 2, label->height() / 2)).toPoint();

    const quint32 seed = qEnvironmentVariableIsSet("TOVRA_TYPING_SEED")
                             ? quint32(qEnvironmentVariableIntValue("TOVRA_TYPING_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    bool paused = false;
    const auto resume = qScopeGuard([&] {
        if (paused)
            display.pauseManager(false);
    });
    for (int sequence = 0; sequence < 4; ++sequence) {
        name->setProperty("text", QString());
        QVERIFY(clickIntoTheMain(QStringLiteral("header.label"), 0.5));
        QVERIFY(ui->waitFor([&] { return inFrontOfTheMain(job) && seenAt(name); }, 30000));
        QString steps;
        QString expected;
        bool inTheField = false;
        for (int step = 0; step < 7; ++step) {
            switch (random.bounded(5)) {
            case 0:
                if (!paused && display.pauseManager(true)) {
                    paused = true;
                    steps += QStringLiteral(" stop");
                }
                break;
            case 1:
                if (paused && display.pauseManager(false)) {
                    paused = false;
                    steps += QStringLiteral(" go");
                }
                break;
            case 2:
                // Into the field only from elsewhere: clicks on clicks there select its text.
                if (inTheField)
                    break;
                QVERIFY(x11ClickOn(name));
                inTheField = true;
                steps += QStringLiteral(" field");
                break;
            case 3:
                QVERIFY(x11Click(inTheMain));
                inTheField = false;
                steps += QStringLiteral(" main");
                break;
            default: {
                QString burst;
                for (int i = 1 + random.bounded(3); i > 0; --i)
                    burst += QChar(u'a' + random.bounded(26));
                QVERIFY(x11Type(burst));
                if (inTheField)
                    expected += burst;
                steps += QLatin1Char(' ') + burst;
                break;
            }
            }
            // A hand that does not wait for the manager: a moment, not the window's answer.
            QTest::qWait(int(random.bounded(80)));
        }
        if (paused) {
            QVERIFY(display.pauseManager(false));
            paused = false;
        }
        const QString why = QStringLiteral("seed %1, sequence %2:%3; expected \"%4\", the field holds \"%5\"");
        const bool landed = ui->waitFor([&] { return name->property("text").toString() == expected; }, 15000);
        if (!landed)
            shootScreen(QStringLiteral("typing-") + rowTag());
        QVERIFY2(landed, qPrintable(why.arg(seed).arg(sequence).arg(steps, expected,
                                                                    name->property("text").toString())));
        // Nothing more comes after (a key typed twice), and no key stays down.
        QTest::qWait(300);
        QVERIFY2(name->property("text").toString() == expected,
                 qPrintable(why.arg(seed).arg(sequence).arg(steps, expected, name->property("text").toString())));
        QVERIFY2(ui->waitFor([] { return !aKeyDown(); }, 5000),
                 qPrintable(QStringLiteral("seed %1, sequence %2:%3: a key left down").arg(seed).arg(sequence).arg(steps)));
    }
    name->setProperty("text", QString());
    QVERIFY(hideAll({jobName}));
}

void TstUiX11Typing::cleanupTestCase()
{
    ui.reset();
}

MANAGED_SCREEN_MAIN(TstUiX11Typing)

#include "tst_ui_x11typing.moc"
