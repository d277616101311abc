// The job, project and session windows over the simulated machine, and the reel records
// of the job window: scans into the feeders, the records kept per job, and the label
// printer's address.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/Config.h"
#include "media/ReelIn.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrlQuery>
#include <cmath>

namespace {

// Relative luminance and contrast ratio of two colours, as the accessibility guidelines
// define them.
double luminance(QRgb c)
{
    // Undoes the sRGB curve for one component, v in 0..255, giving 0..1. Dark values lie on the
    // straight part of the curve, the rest on the power part. The weights in the sum below add up
    // to 1, so black gives 0 and white gives 1.
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the arguments does not matter, as the lighter colour goes on top. Equal colours
// give 1, black and white give 1.05 / 0.05 = 21. The added 0.05 also keeps the divisor above zero
// for black.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Stands in for the browser: keeps the addresses the interface hands over.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this by its name, given as "open" in initTestCase(), so it has to
    // stay a slot that takes one QUrl.
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

// Qt Test runs the private slots in the order they are declared, and all of them work on the one
// UiWorld. Later cases build on earlier ones: recordsAreListedPerJob() expects the two J1 rows and
// the end user left by scanRecordsTheReelAndFillsTheFeeder(), so moving or dropping a case can
// break those after it.
class TstUiJobWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void updateAndCloseOpensTheJob();
    void disabledCaptionKeepsItsContrast();
    void updateShowsStoredCountersAndFollowsTheJob();
    void formatting_data();
    void formatting();
    void sessionWindowReturnsToIdle();
    void projectReportCopiesTheSelection();
    void scanRecordsTheReelAndFillsTheFeeder();
    void recordsAreListedPerJob();
    void printSendsTheNewestLabel();
    void hiddenPanelLeavesTheFeedersAlone();

private:
    QString text(const QString &name) const { return ui->text(name); }
    bool enabled(const QString &name) const { return ui->enabled(name); }
    QQuickWindow *window(const QString &name) const { return qobject_cast<QQuickWindow *>(ui->find(name)); }
    // Opens a window and waits for one item of its content before giving the window focus. A
    // QVERIFY that fails in a helper returns from the helper alone: the failure is recorded, but
    // the calling case runs on.
    void show(const QString &name, const QString &content)
    {
        window(name)->setVisible(true);
        QVERIFY(ui->shown(content));
        QVERIFY(UiWorld::focus(window(name)));
    }
    // Waits until the "item" property of the window is null, not just until the window is
    // invisible. Cases read ioCap() or activeId() straight after this call, and those values are
    // written as the window closes.
    void hide(const QString &name)
    {
        window(name)->setVisible(false);
        // The window's own handlers see the change once its content has gone.
        QVERIFY(ui->waitFor([&] { return !window(name)->property("item").value<QObject *>(); }));
    }
    // Writes the property directly: no key events and no focus needed. Use typeInto() where the
    // input should arrive as keystrokes.
    void setText(const QString &name, const QString &text)
    {
        QObject *field = ui->find(name);
        QVERIFY2(field, qPrintable(name));
        field->setProperty("text", text);
    }
    // Empties the field first, so that the typed text replaces the old content instead of joining
    // it.
    void typeInto(const QString &name, const QString &text)
    {
        setText(name, QString());
        UiWorld::type(ui->item(name), text);
    }
    // Plays a scanner on the barcode field of feeder n: the whole label at once, then Return.
    void scan(int n, const QString &label)
    {
        const QString name = QStringLiteral("job.reels.barcode%1").arg(n);
        // An accepted scan leaves the field disabled until it has been cleared, so a second scan
        // in a row has to wait here.
        QVERIFY(ui->waitFor([&] { return enabled(name); }, 5000));
        setText(name, label);
        // Keys go to the active window, as the operator's would after a click on it.
        QVERIFY(UiWorld::focus(ui->item(name)->window()));
        ui->item(name)->forceActiveFocus();
        QTest::keyClick(static_cast<QWindow *>(ui->item(name)->window()), Qt::Key_Return);
    }
    // The records as the panel shows them: one string with the newest record first and each line
    // closed by a break tag.
    QString listing() const { return ui->find(QStringLiteral("job.reels"))->property("listing").toString(); }
    QColor color(const QString &name) const { return ui->find(name)->property("color").value<QColor>(); }
    // The rows of the reel database as "job|reel", oldest first.
    QStringList reelRows() const
    {
        QStringList rows;
        {
            // The inner block ends the lives of db and query before removeDatabase() below. Qt
            // requires that no such object still uses the connection when it is removed. A
            // connection name of its own leaves the default connection alone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reels"));
            // The engine returns the path without a suffix; the SQLite file itself carries
            // ".sqlite".
            db.setDatabaseName(ui->engine().offlineStorageDatabaseFilePath(QStringLiteral("Reels2")) +
                               QStringLiteral(".sqlite"));
            // If the file cannot be opened, the list stays empty.
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT job, reel FROM reels2 ORDER BY rowid"), db);
                while (query.next())
                    rows << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reels"));
        return rows;
    }
    Job *job() const { return objectRegistry.job; }
    // static_cast checks nothing at run time, so the registry entries behind these two accessors
    // must really be ReelIn objects.
    ReelIn *reelIn1() const { return static_cast<ReelIn *>(objectRegistry.reelIn1); }
    ReelIn *reelIn2() const { return static_cast<ReelIn *>(objectRegistry.reelIn2); }
    ActiveObject *active() const { return objectRegistry.activeObject; }

    // Members are destroyed in reverse order: ui first, then browser, and last the folder that
    // holds the settings and the database. Keep dir on top, so that the files outlive the
    // interface that uses them.
    QTemporaryDir dir;
    UrlCatcher browser;
    std::unique_ptr<UiWorld> ui;
};

// The order matters: the environment and the organization domain are set before UiWorld is
// created, so that they are in place when its parts start. The storage path needs the engine and
// so comes after it.
void TstUiJobWindows::initTestCase()
{
    // Away from UTC: a duration must not move with the time zone.
    qputenv("TZ", "America/St_Johns");
    // The printer address is a setting: kept in a folder of this test's own.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    // As the program names itself: the settings need it.
    QCoreApplication::setOrganizationDomain(QStringLiteral("dravik.example"));
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // Puts the reel database under the temporary folder. reelRows() asks the same engine for the
    // path, so both look at one file.
    ui->engine().setOfflineStoragePath(dir.filePath(QStringLiteral("storage")));
    // From here on http addresses opened through QDesktopServices land in browser.urls, and no
    // real browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    // Later cases expect this name: in the conf object of the /job answer and in the project
    // window.
    objectRegistry.project->setName(QStringLiteral("P1"));
}

void TstUiJobWindows::cleanupTestCase()
{
    // The handler refers to the browser member, which goes away with this object, so it is taken
    // out first.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// Goes from the form to the job and back: which input enables the buttons, what the HTTP interface
// reports after "update and close", and what the form holds when the window opens again.
void TstUiJobWindows::updateAndCloseOpensTheJob()
{
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuTools"), QStringLiteral("main.actionJob")));
    QVERIFY(ui->shown(QStringLiteral("job.newName")));
    QCOMPARE(window(QStringLiteral("windowJob"))->title(), QStringLiteral("Job"));
    // The reel panel is there for every end user, on show only for one.
    QVERIFY(ui->find(QStringLiteral("job.reels.list")));
    QVERIFY(!ui->visible(QStringLiteral("job.reels")));
    QVERIFY(UiWorld::focus(window(QStringLiteral("windowJob"))));

    typeInto(QStringLiteral("job.newName"), QStringLiteral("J1"));
    // A name without a quantity blocks both buttons.
    setText(QStringLiteral("job.newQty"), QString());
    QVERIFY(!enabled(QStringLiteral("job.update")));
    QVERIFY(!enabled(QStringLiteral("job.updateAndClose")));
    // Past what an int holds: never handed on.
    setText(QStringLiteral("job.newQty"), QStringLiteral("99999999999"));
    // An int ends at 2147483647, and 99999999999 is well beyond it. The button has to stay
    // disabled even though the text is all digits.
    QVERIFY(!enabled(QStringLiteral("job.update")));
    // Now the other way round: a good quantity with an empty name.
    typeInto(QStringLiteral("job.newQty"), QStringLiteral("100"));
    setText(QStringLiteral("job.newName"), QString());
    QVERIFY(!enabled(QStringLiteral("job.update")));
    typeInto(QStringLiteral("job.newName"), QStringLiteral("J1"));
    // A click toggles the box, so it is made only when the box is not checked yet. Otherwise it
    // would turn the flag off.
    if (!ui->find(QStringLiteral("job.newIsTotal"))->property("checked").toBool())
        QVERIFY(ui->click(QStringLiteral("job.newIsTotal")));
    ui->screenshots(QStringLiteral("job"));
    QVERIFY(ui->click(QStringLiteral("job.updateAndClose")));
    QVERIFY(ui->waitFor([&] { return !window(QStringLiteral("windowJob"))->isVisible(); }));

    // Asked over HTTP, since the form would show the typed values even if the job had not taken
    // them over.
    const QJsonObject answer = ui->http("GET", QStringLiteral("/job")).json();
    QCOMPARE(answer.value(QStringLiteral("name")).toString(), QStringLiteral("J1"));
    QCOMPARE(answer.value(QStringLiteral("qty")).toInt(), 100);
    QCOMPARE(answer.value(QStringLiteral("is_total")).toBool(), true);
    QCOMPARE(answer.value(QStringLiteral("conf")).toObject().value(QStringLiteral("project")).toString(),
             QStringLiteral("P1"));

    // On reopening, the input fields (newName, newQty, newIsTotal) are filled from the current
    // job, just as the display fields are.
    show(QStringLiteral("windowJob"), QStringLiteral("job.newName"));
    QCOMPARE(text(QStringLiteral("job.newName")), QStringLiteral("J1"));
    QCOMPARE(text(QStringLiteral("job.newQty")), QStringLiteral("100"));
    QVERIFY(ui->find(QStringLiteral("job.newIsTotal"))->property("checked").toBool());
    QCOMPARE(text(QStringLiteral("job.qty")), QStringLiteral("100"));
    QVERIFY(ui->find(QStringLiteral("job.isTotal"))->property("checked").toBool());
    hide(QStringLiteral("windowJob"));
}

// Checks the caption twice: by the colour it declares and by the pixels really drawn. The first
// check alone would miss an item that is faded as a whole, because opacity changes the pixels but
// not the colour property.
void TstUiJobWindows::disabledCaptionKeepsItsContrast()
{
    show(QStringLiteral("windowJob"), QStringLiteral("job.isTotal"));
    QQuickItem *box = ui->item(QStringLiteral("job.isTotal"));
    QVERIFY(!box->isEnabled());
    auto *caption = box->property("contentItem").value<QQuickItem *>();
    QVERIFY(caption);
    // The text alone: the item may hold the indicator in its padding.
    const qreal padding = caption->property("leftPadding").toReal();
    const qreal textWidth = caption->property("contentWidth").toReal();
    // Scene coordinates serve directly as pixel positions in the grabbed image, which fits a
    // device pixel ratio of 1.
    const QRectF rect = caption->mapRectToScene(QRectF(padding, 0, textWidth, caption->height()));
    const QImage shot = window(QStringLiteral("windowJob"))->grabWindow();
    ui->screenshots(QStringLiteral("disabled"));
    // What the caption is drawn on: the pixel just right of its text.
    const QRgb background = shot.pixel(int(rect.right() + 4), int(rect.center().y()));
    // rgb() drops the alpha value, so a translucent colour counts as opaque here. The check on the
    // rendered pixels below covers that.
    const QRgb drawn = caption->property("color").value<QColor>().rgb();
    QVERIFY2(contrast(drawn, background) >= 3.0,
             qPrintable(QStringLiteral("%1 on %2: %3")
                            .arg(QColor(drawn).name(), QColor(background).name())
                            .arg(contrast(drawn, background))));
    // And as rendered: the darkest pixel of the caption's strokes.
    QRgb darkest = background;
    // The search starts from the background colour. If no darker pixel turns up, the ratio is 1
    // and the check fails, so a caption that was not drawn cannot pass. This presumes dark text on
    // a lighter ground.
    for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
        for (int x = int(rect.left()); x < int(rect.right()); ++x)
            if (shot.rect().contains(x, y) && luminance(shot.pixel(x, y)) < luminance(darkest))
                darkest = shot.pixel(x, y);
    QVERIFY2(contrast(darkest, background) >= 3.0,
             qPrintable(QStringLiteral("%1 on %2").arg(QColor(darkest).name(), QColor(background).name())));
    hide(QStringLiteral("windowJob"));
}

// Counters travel with the job: opening J1 stores those of Jstored, and opening Jstored again
// through the form brings them back. The last part changes the job over HTTP while the window is
// open.
void TstUiJobWindows::updateShowsStoredCountersAndFollowsTheJob()
{
    // A job with counters, stored when the next one opens.
    job()->newConfUi(QStringLiteral("Jstored"), 5, false);
    job()->setPass(7);
    job()->setFail(2);
    job()->setUsed(3661);
    job()->newConfUi(QStringLiteral("J1"), 100, true);
    // J1 has counted nothing so far. The 7 seen further down can therefore come only from the
    // stored job, not from a counter that was left standing.
    QCOMPARE(job()->pass(), 0);

    show(QStringLiteral("windowJob"), QStringLiteral("job.newName"));
    typeInto(QStringLiteral("job.newName"), QStringLiteral("Jstored"));
    QVERIFY(ui->click(QStringLiteral("job.update")));
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("job.name")) == QStringLiteral("Jstored"); }));
    // Unlike "update and close", plain "update" leaves the window open.
    QVERIFY(window(QStringLiteral("windowJob"))->isVisible());
    QCOMPARE(job()->pass(), 7);
    QCOMPARE(text(QStringLiteral("job.pass")), QStringLiteral("7"));
    QCOMPARE(text(QStringLiteral("job.fail")), QStringLiteral("2"));
    // 3661 seconds are 3600 + 60 + 1, hence 01:01:01. The ratio below is pass over all counted: 7
    // / (7 + 2) = 0.7777..., shown as 77.8 %.
    QCOMPARE(text(QStringLiteral("job.used")), QStringLiteral("01:01:01"));
    QCOMPARE(text(QStringLiteral("job.ratio")), QStringLiteral("77.8 %"));

    // A job opened from elsewhere replaces what the form holds.
    QCOMPARE(ui->http("POST", QStringLiteral("/job"), R"({"name":"R1","qty":3,"is_total":false})").status,
             200);
    // The form follows the job by itself, so the typed "Jstored" has to give way to "R1" without
    // reopening the window.
    QVERIFY(ui->waitFor([&] { return text(QStringLiteral("job.newName")) == QStringLiteral("R1"); }));
    QCOMPARE(text(QStringLiteral("job.newQty")), QStringLiteral("3"));
    QVERIFY(!ui->find(QStringLiteral("job.newIsTotal"))->property("checked").toBool());
    hide(QStringLiteral("windowJob"));
}

void TstUiJobWindows::formatting_data()
{
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("fail");
    QTest::addColumn<QString>("usedText");
    QTest::addColumn<QString>("ratioText");
    // The ratio is 987 / (987 + 13) = 98.7 %.
    QTest::newRow("an hour, a minute, a second") << 3661 << 987 << 13 << "01:01:01"
                                                 << "98.7 %";
    // Hours wrap at 24, so 86400 seconds read as zero. With nothing counted the ratio has no
    // divisor and must still show as 0.0 %, not as an invalid number.
    QTest::newRow("a whole day") << 86400 << 0 << 0 << "00:00:00"
                                 << "0.0 %";
    // 90061 = 86400 + 3661: the full day drops out and the rest reads as in the first row.
    QTest::newRow("a day and more") << 90061 << 1 << 0 << "01:01:01"
                                    << "100.0 %";
}

// Runs once for each row of formatting_data(). The values go straight into the session object, and
// the window is opened afterwards to show them.
void TstUiJobWindows::formatting()
{
    QFETCH(int, used);
    QFETCH(int, pass);
    QFETCH(int, fail);
    QFETCH(QString, usedText);
    QFETCH(QString, ratioText);
    Session *session = objectRegistry.session;
    session->setUsed(used);
    session->setPass(pass);
    session->setFail(fail);
    // Local time with 89 milliseconds. The expected text has them padded to three digits, .089,
    // and carries no zone offset.
    const QDateTime start(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    session->setStartAt(start);
    show(QStringLiteral("windowSession"), QStringLiteral("session.used"));
    QCOMPARE(text(QStringLiteral("session.used")), usedText);
    QCOMPARE(text(QStringLiteral("session.ratio")), ratioText);
    QCOMPARE(text(QStringLiteral("session.pass")), QString::number(pass));
    QCOMPARE(text(QStringLiteral("session.startAt")), QStringLiteral("2026-03-04T05:06:07.089"));
    hide(QStringLiteral("windowSession"));
}

// Closing the session window turns the error and stop states into idle, while a running
// ACT_AUTOPROG must survive it. Each case names the state set while the window is open and the
// state expected after closing.
void TstUiJobWindows::sessionWindowReturnsToIdle()
{
    struct Case {
        qint32 at;
        qint32 after;
    };
    for (const Case c : {Case{ActiveObject::ACT_ERROR, ActiveObject::ACT_IDLE},
                         Case{ActiveObject::ACT_STOP, ActiveObject::ACT_IDLE},
                         Case{ActiveObject::ACT_AUTOPROG, ActiveObject::ACT_AUTOPROG}}) {
        // Every round starts from idle, so the result of the round before has no say in this one.
        active()->setActiveId(ActiveObject::ACT_IDLE);
        show(QStringLiteral("windowSession"), QStringLiteral("session.pass"));
        active()->setActiveId(c.at);
        if (c.at == ActiveObject::ACT_ERROR)
            ui->screenshots(QStringLiteral("session"));
        hide(QStringLiteral("windowSession"));
        QCOMPARE(active()->activeId(), c.after);
    }
    // The last round ends in ACT_AUTOPROG. The next case needs idle, because its project window is
    // expected to open by itself.
    active()->setActiveId(ActiveObject::ACT_IDLE);
}

void TstUiJobWindows::projectReportCopiesTheSelection()
{
    objectRegistry.project->setConfRep(QStringLiteral("alpha beta gamma"));
    // A new report while idle shows the window by itself.
    QVERIFY(ui->waitFor([&] { return window(QStringLiteral("windowProject"))->isVisible(); }));
    QVERIFY(ui->shown(QStringLiteral("project.confRep")));
    QCOMPARE(text(QStringLiteral("project.confRep")), QStringLiteral("alpha beta gamma"));
    QCOMPARE(text(QStringLiteral("project.name")), QStringLiteral("P1"));
    QCOMPARE(text(QStringLiteral("project.lbl")), objectRegistry.project->label());
    QCOMPARE(text(QStringLiteral("project.mode")), objectRegistry.project->mode());
    ui->screenshots(QStringLiteral("project"));

    // A known other text goes in first, so that "beta" can only have come from the copy below.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QQuickItem *area = ui->item(QStringLiteral("project.confRep"));
    // The end position is exclusive. "alpha " takes up positions 0 to 5, so 6 to 10 selects
    // exactly "beta".
    QMetaObject::invokeMethod(area, "select", Q_ARG(int, 6), Q_ARG(int, 10));
    // The right click in the middle of the text opens the menu with the copy entry. It must leave
    // the selection as it is, or the copied text would differ.
    QTest::mouseClick(area->window(), Qt::RightButton, Qt::NoModifier,
                      area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint());
    QVERIFY(ui->shown(QStringLiteral("project.copy"), 5000));
    QVERIFY(ui->click(QStringLiteral("project.copy")));
    QVERIFY(ui->waitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("beta"); }, 5000));
    hide(QStringLiteral("windowProject"));
}

// A scan goes three ways: a row in the database, the label's parts on the panel, and the quantity
// added to the field of the feeder. The feeder itself receives the sum only when the window
// closes.
void TstUiJobWindows::scanRecordsTheReelAndFillsTheFeeder()
{
    // This end user makes the reel panel visible. The setting stays for the two cases that follow.
    objectRegistry.config->setEndUser(QStringLiteral("zeziz"));
    reelIn1()->setIoCap(0);
    job()->newConfUi(QStringLiteral("J1"), 100, true);
    show(QStringLiteral("windowJob"), QStringLiteral("job.reels.list"));
    QVERIFY(ui->click(QStringLiteral("job.reels.clear")));
    QCOMPARE(reelRows(), QStringList());
    QCOMPARE(text(QStringLiteral("job.reels.qty1")), QStringLiteral("0"));

    // Seven separators: no label.
    scan(1, QStringLiteral("AB12{250{pcs{V{2401{S1{T{I"));
    // A refused label turns the field red and leaves it enabled, so that the operator can scan
    // again at once. Nothing is recorded.
    QCOMPARE(color(QStringLiteral("job.reels.barcode1")), QColor("red"));
    QVERIFY(enabled(QStringLiteral("job.reels.barcode1")));
    QCOMPARE(reelRows(), QStringList());

    // Eight separators, nine parts. The blanks inside the label stay in the record, but the part
    // number and quantity are shown without them. Blanks around the whole label, added in the scan
    // below, are cut off before recording.
    const QString label = QStringLiteral("AB12 {250  {pcs{V{2401{S1{T{I{9");
    scan(1, QStringLiteral("  ") + label + QStringLiteral(" "));
    QCOMPARE(color(QStringLiteral("job.reels.barcode1")), QColor("green"));
    QCOMPARE(text(QStringLiteral("job.reels.partNo")), QStringLiteral("AB12"));
    QCOMPARE(text(QStringLiteral("job.reels.labelQty")), QStringLiteral("250"));
    QCOMPARE(text(QStringLiteral("job.reels.vendor")), QStringLiteral("V"));
    QCOMPARE(text(QStringLiteral("job.reels.qty1")), QStringLiteral("250"));
    QCOMPARE(reelRows(), QStringList{QStringLiteral("J1|") + label});
    QVERIFY(listing().endsWith(QStringLiteral("1, J1, ") + label + QStringLiteral(" <br />")));
    // No second scan until the field has been cleared.
    QVERIFY(!enabled(QStringLiteral("job.reels.barcode1")));
    ui->screenshots(QStringLiteral("reels"));
    // The field clears itself after a while; nothing in the test does it.
    QVERIFY(ui->waitFor([&] { return enabled(QStringLiteral("job.reels.barcode1")); }, 5000));
    QCOMPARE(text(QStringLiteral("job.reels.barcode1")), QString());
    QCOMPARE(color(QStringLiteral("job.reels.barcode1")), QColor("black"));

    // A label whose quantity is no number is recorded and adds nothing.
    scan(1, QStringLiteral("CD34{many{pcs{V{2401{S1{T{I{9"));
    // The second row is there although 250 stays as it was: recording does not depend on the
    // quantity.
    QCOMPARE(reelRows().size(), 2);
    QCOMPARE(text(QStringLiteral("job.reels.qty1")), QStringLiteral("250"));
    QVERIFY(!text(QStringLiteral("job.reels.message")).isEmpty());

    // With the window still open the feeder holds its old 0. Closing hands over the 250.
    QCOMPARE(reelIn1()->ioCap(), 0);
    hide(QStringLiteral("windowJob"));
    QCOMPARE(reelIn1()->ioCap(), 250);
}

// Records belong to the name standing in job.newName, even without an update of the job. Changing
// that text switches the listing and also hands the quantities to the feeders. The case needs the
// two J1 rows of the case before.
void TstUiJobWindows::recordsAreListedPerJob()
{
    // Rows of another job, one with a quote in its name.
    show(QStringLiteral("windowJob"), QStringLiteral("job.reels.list"));
    setText(QStringLiteral("job.newName"), QStringLiteral("O'Brien"));
    QCOMPARE(listing(), QString());
    scan(2, QStringLiteral("EF56{10{pcs{V{2401{S1{T{I{9"));
    // The field runs 10 ahead of the feeder, which has not been given the scanned amount yet.
    QCOMPARE(text(QStringLiteral("job.reels.qty2")), QString::number(reelIn2()->ioCap() + 10));
    // A job change takes the scanned quantities into the feeders before reading them again.
    setText(QStringLiteral("job.newName"), QStringLiteral("J1"));
    // Field and feeder agree again, now that the change of name has handed the 10 over.
    QCOMPARE(text(QStringLiteral("job.reels.qty2")), QString::number(reelIn2()->ioCap()));
    hide(QStringLiteral("windowJob"));

    show(QStringLiteral("windowJob"), QStringLiteral("job.reels.list"));
    const QString nbsp(3, QChar(0x00a0));
    // Newest first, each line indented by three non-breaking spaces. The brackets around 2 and 1
    // are regex groups, not text. The double blank after 250 must come through as scanned.
    const QRegularExpression lines(
        QStringLiteral("^%1(2), J1, CD34\\{many\\{pcs\\{V\\{2401\\{S1\\{T\\{I\\{9, (\\d{4}-\\d\\d-\\d\\d "
                       "\\d\\d:\\d\\d:\\d\\d) <br />"
                       "%1(1), J1, AB12 \\{250  \\{pcs\\{V\\{2401\\{S1\\{T\\{I\\{9, \\d{4}-\\d\\d-\\d\\d "
                       "\\d\\d:\\d\\d:\\d\\d <br />$")
            .arg(nbsp));
    QVERIFY2(lines.match(listing()).hasMatch(), qPrintable(listing()));
    setText(QStringLiteral("job.newName"), QStringLiteral("O'Brien"));
    // The number is 3 although this is the first record of O'Brien: records are numbered across
    // jobs, after the two of J1.
    QVERIFY2(listing().startsWith(nbsp + QStringLiteral("3, O'Brien, EF56{10")), qPrintable(listing()));
    QVERIFY(!listing().contains(QStringLiteral("J1")));
    setText(QStringLiteral("job.newName"), QStringLiteral("J1"));

    // Only a whole number reaches a feeder; anything else stays, marked.
    const int before = reelIn2()->ioCap();
    // Trailing letters, a minus sign and a number too large for an int: three ways to be no usable
    // quantity.
    for (const char *typed : {"12abc", "-3", "99999999999"}) {
        setText(QStringLiteral("job.reels.qty2"), QString::fromLatin1(typed));
        // Adding the typed text makes the name differ in every round, as in "J112abc" and then
        // "J1-3". Setting an unchanged text would signal no change, and the quantity would not be
        // looked at.
        setText(QStringLiteral("job.newName"), QStringLiteral("J1") + QLatin1String(typed));
        QCOMPARE(reelIn2()->ioCap(), before);
        QVERIFY(text(QStringLiteral("job.reels.message"))
                    .startsWith(QStringLiteral("Quantity 2 is not a whole number")));
        QCOMPARE(text(QStringLiteral("job.reels.qty2")), QString::fromLatin1(typed));
        QCOMPARE(color(QStringLiteral("job.reels.qty2")), QColor("red"));
    }
    // A valid number has to be back before the name changes, as that change is what checks the
    // field again and takes the red mark away.
    setText(QStringLiteral("job.reels.qty2"), QString::number(before));
    setText(QStringLiteral("job.newName"), QStringLiteral("J1"));
    QCOMPARE(color(QStringLiteral("job.reels.qty2")), QColor("black"));
    hide(QStringLiteral("windowJob"));
}

// Walks through what stops a print (empty configuration, bad address, no record) and, in between,
// checks the address of one that goes through. The configuration must still be empty at the start,
// so the order of the steps counts.
void TstUiJobWindows::printSendsTheNewestLabel()
{
    show(QStringLiteral("windowJob"), QStringLiteral("job.reels.print"));
    QCOMPARE(text(QStringLiteral("job.reels.addr")), QStringLiteral("localhost:8008"));
    QVERIFY(objectRegistry.project->conf().isEmpty());
    QVERIFY(ui->click(QStringLiteral("job.reels.print")));
    QCOMPARE(text(QStringLiteral("job.reels.message")), QStringLiteral("configuration is empty."));
    objectRegistry.project->newConfig({{"name", "P1"},
                                       {"qty", 0},
                                       {"is_total", false},
                                       {"category", "cat"},
                                       {"layer", "2"},
                                       {"loc", "L#1"}});

    // The newest reel, whatever its job, with a field that would add a parameter.
    setText(QStringLiteral("job.newName"), QStringLiteral("O'Brien"));
    // If "&" and "=" were put into the address unescaped, the part number would split into ic=IC
    // and a further parameter x=1. The "#" in the loc value above would likewise cut off the
    // query.
    scan(1, QStringLiteral("IC&x=1{20{pcs{Ven?d{2401{S1{T{I{9"));
    // Back to J1, whose listing does not hold the new reel. The print is still expected to take
    // it.
    setText(QStringLiteral("job.newName"), QStringLiteral("J1"));
    browser.urls.clear();
    QVERIFY(ui->click(QStringLiteral("job.reels.print")));
    QCOMPARE(text(QStringLiteral("job.reels.message")), QString());
    QCOMPARE(browser.urls.size(), 1);
    const QUrl url = browser.urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral("localhost"));
    QCOMPARE(url.port(), 8008);
    QCOMPARE(url.path(), QStringLiteral("/direct/"));
    // Compared as a list, so the order counts too: the nine parts of the label, then the job name,
    // then three values from the project configuration.
    const QList<std::pair<QString, QString>> expected = {
        {"ic", "IC&x=1"},    {"qty", "20"},   {"unit", "pcs"},  {"vendor", "Ven?d"}, {"dc", "2401"},
        {"sn", "S1"},        {"ticket", "T"}, {"invoice", "I"}, {"seq", "9"},        {"mo", job()->name()},
        {"category", "cat"}, {"layer", "2"},  {"loc", "L#1"}};
    QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);

    // The address must be a host and port; nothing is opened otherwise.
    typeInto(QStringLiteral("job.reels.addr"), QStringLiteral("printer/x?y"));
    QVERIFY(ui->click(QStringLiteral("job.reels.print")));
    QVERIFY(text(QStringLiteral("job.reels.message")).startsWith(QStringLiteral("Printer address is not")));
    // Still the one address from before: the refused print added none.
    QCOMPARE(browser.urls.size(), 1);
    // With a valid address again, the message expected at the end can only be about the missing
    // record.
    typeInto(QStringLiteral("job.reels.addr"), QStringLiteral("localhost:8008"));

    QVERIFY(ui->click(QStringLiteral("job.reels.clear")));
    // Clearing empties the whole table, the rows of O'Brien included, although J1 is the name in
    // the form.
    QCOMPARE(reelRows(), QStringList());
    QCOMPARE(listing(), QString());
    QVERIFY(ui->click(QStringLiteral("job.reels.print")));
    QCOMPARE(text(QStringLiteral("job.reels.message")), QStringLiteral("no record found."));
    hide(QStringLiteral("windowJob"));
}

// The counterpart to the scan case: with no end user set the panel is hidden, and closing the
// window must not write its quantities to the feeders.
void TstUiJobWindows::hiddenPanelLeavesTheFeedersAlone()
{
    objectRegistry.config->setEndUser(QString());
    // The value before opening differs from the one set while the window is open. If closing wrote
    // back what was read on opening, the last check would find 40 instead of 77.
    reelIn1()->setIoCap(40);
    show(QStringLiteral("windowJob"), QStringLiteral("job.newName"));
    QVERIFY(!ui->visible(QStringLiteral("job.reels")));
    // Set elsewhere (I/O window, remote client) while the job window is open.
    reelIn1()->setIoCap(77);
    hide(QStringLiteral("windowJob"));
    QCOMPARE(reelIn1()->ioCap(), 77);
}

// Supplies main() with the application object. The moc file is included below because the Q_OBJECT
// classes are defined in this source file and not in a header.
QTEST_MAIN(TstUiJobWindows)
#include "tst_ui_jobwindows.moc"
