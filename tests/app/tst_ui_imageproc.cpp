// The image-processing window over the program's own vision log folder: one stored
// match replayed on the interface thread, a collection on the pool with its halt, and a
// collection that goes on while the window is hidden.
#include "UiWorld.h"

#include "SyntheticImages.h"
#include "XLogCapture.h"
#include "core/Sys.h"
#include "vision/ImageProc.h"

#include <QDir>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A target with the template cut dx, dy pixels off its centre.
void writeCase(const QString &folder, int dx, int dy, quint64 seed)
{
    // mkpath makes missing parents too and succeeds on a folder that exists, so a case can be
    // written again over itself. A failed QVERIFY returns from this helper only; the calling test
    // runs on.
    QVERIFY(QDir().mkpath(folder));
    const QImage image = synthetic::toQImage(synthetic::texture(640, 480, seed));
    // The centre 320, 240 moved by dx, dy, less half of the 120 x 100 cut. For 23, -17 the cut
    // starts at 283, 173 and its centre is 343, 223, so a match is expected to give back 23 and
    // -17.
    const QImage cut = image.copy(QRect(320 + dx - 60, 240 + dy - 50, 120, 100));
    // With no format given, QImage takes it from the .jpg suffix. JPEG loses detail even at
    // quality 95, so the two files do not agree pixel for pixel where they overlap.
    QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("target.jpg")), nullptr, 95));
    QVERIFY(cut.save(QDir(folder).filePath(QStringLiteral("templ.jpg")), nullptr, 95));
}

} // namespace

// Qt Test runs the slots in the order declared here, over one UiWorld and one data folder, and the
// later ones build on that: the case 1744273680198 written by singleFolderChangesTheFigures is the
// good match that missingTargetChangesNothing and procSaysWhyNothingChanged show first.
class TstUiImageProc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void singleFolderChangesTheFigures();
    void missingTargetChangesNothing();
    void procSaysWhyNothingChanged_data();
    void procSaysWhyNothingChanged();
    void browseReplacesTheRowsFolder();
    void collectionHaltsAfterItsFolder();
    void collectionGoesOnWhileHidden();
    void comesBackNormalAndClosesOnEscape();

private:
    // The window object outlives being hidden, while the element proc() finds goes with the
    // content. Look proc() up again after a hide instead of keeping its pointer.
    QQuickWindow *window() const
    {
        return qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowImageProc")));
    }
    ImageProc *proc() const { return qobject_cast<ImageProc *>(ui->find(QStringLiteral("imageProc.proc"))); }
    QObject *content() const { return window()->property("item").value<QObject *>(); }
    // The menu entry toggles: on a visible window in front it would hide it, so it is clicked only
    // while the window is hidden.
    void show()
    {
        if (!window()->isVisible())
            QVERIFY(
                ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionImageProc")));
        QVERIFY(ui->shown(QStringLiteral("imageProc.singleProc")));
    }
    QString cv() const { return QDir(objectRegistry.sys->pathLib()).filePath(QStringLiteral("cv")); }
    // Gives the texts in the order diffX, diffY, diffA, diffQ, diffR, time, which the comparisons
    // below rely on.
    QStringList labels() const
    {
        QStringList texts;
        // The row of figures below the picture.
        const QList<QQuickItem *> items = proc()->parentItem()->childItems();
        // The row is found by its place alone, as the sibling right after the proc element. An
        // item put between the two in the window's layout would be read in its stead.
        const QQuickItem *row = items.at(items.indexOf(proc()) + 1);
        for (const QQuickItem *label : row->childItems())
            texts << label->property("text").toString();
        return texts;
    }

    // Declared before ui and so destroyed after it: the folder is still there while the world is
    // taken down.
    QTemporaryDir data;
    std::unique_ptr<UiWorld> ui;
};

void TstUiImageProc::initTestCase()
{
    // Both environment variables are set before UiWorld is built, so that everything started with
    // it sees them.
    qputenv("TOVRA_IMAGE_PROC", "ON");
    // The library folder, and with it the vision log's, in a folder of this test's own.
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
    // Guards the tests below, which write and remove files under this path: they must do so in the
    // temporary folder and not in an installed library.
    QVERIFY(objectRegistry.sys->pathLib().startsWith(data.path()));
}

void TstUiImageProc::cleanupTestCase()
{
    // A test that failed halfway can leave a collection running on the pool. It has to end before
    // the world it works with is destroyed.
    QThreadPool::globalInstance()->waitForDone();
    ui.reset();
}

void TstUiImageProc::singleFolderChangesTheFigures()
{
    // Written before the window is shown, because the window is expected to offer this case as its
    // single folder from the start.
    writeCase(QDir(cv()).filePath(QStringLiteral("1744273680198")), 23, -17, 5);
    show();
    QCOMPARE(window()->title(), QStringLiteral("ImageProc"));
    QCOMPARE(window()->size(), QSize(1600, 900));
    QCOMPARE(window()->minimumSize(), QSize(0, 0));
    QCOMPARE(proc()->collectionFolder(), cv());
    QCOMPARE(proc()->folder(), cv() + QStringLiteral("/1744273680198"));
    QCOMPARE(proc()->height(), 512.0);
    const QStringList before = labels();
    // Nothing has been replayed yet, so each figure is at its initial value.
    QCOMPARE(before, (QStringList{"0", "0", "0", "0", "false", "0"}));

    QVERIFY(ui->click(QStringLiteral("imageProc.singleProc")));
    // No wait is needed: the replay runs on the interface thread, inside the click, and its
    // results stand when the click returns.
    QVERIFY(!proc()->picture().isNull());
    // One pixel of tolerance either way around the offsets given to writeCase. For y the expected
    // value is -17, hence the plus sign below.
    QVERIFY2(qAbs(proc()->diffX() - 23) <= 1.0, qPrintable(QString::number(proc()->diffX())));
    QVERIFY2(qAbs(proc()->diffY() + 17) <= 1.0, qPrintable(QString::number(proc()->diffY())));
    QVERIFY(proc()->diffR());
    // Each as the value gives it, unrounded.
    const auto shown = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    QCOMPARE(labels(),
             (QStringList{shown(proc()->diffX()), shown(proc()->diffY()), shown(proc()->diffA()),
                          shown(proc()->diffQ()), QStringLiteral("true"), QString::number(proc()->time())}));
    ui->screenshots(QStringLiteral("single"));
}

void TstUiImageProc::missingTargetChangesNothing()
{
    show();
    const QString folder = QDir(cv()).filePath(QStringLiteral("no-target"));
    writeCase(folder, 0, 0, 7);
    // Only templ.jpg is left, so the folder exists and can be read but has nothing to match
    // against.
    QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("target.jpg"))));
    // The click below works on this folder. The calcFolder call in between names its own folder
    // and serves only to fill the picture and the figures.
    proc()->setFolder(folder);
    // Something shown already, which must stay.
    proc()->calcFolder(cv() + QStringLiteral("/1744273680198"));
    const QImage shown = proc()->picture();
    const QStringList figures = labels();
    // Started after calcFolder, so that the single warning counted below belongs to the click.
    XLogCapture log;
    QVERIFY(ui->click(QStringLiteral("imageProc.singleProc")));
    QCOMPARE(log.count(QStringLiteral("target not found"), QtWarningMsg), 1);
    QCOMPARE(proc()->picture(), shown);
    QCOMPARE(labels(), figures);
}

// In the texts, %1 stands for the full path of the row's folder, filled in by the test.
void TstUiImageProc::procSaysWhyNothingChanged_data()
{
    // Which Proc, on which folder below the vision log's, and what the window says.
    QTest::addColumn<bool>("collection");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("said");
    QTest::newRow("no target") << false << "no-target" << "%1 holds no target.jpg: nothing to match.";
    QTest::newRow("no template") << false << "no-templ" << "%1 holds no templ.jpg: nothing to match.";
    // The parent "gone" is missing as well, so the dialog opened for this row has to climb two
    // levels to find a folder that exists.
    QTest::newRow("no folder") << false << "gone/1744273680198" << "%1 is no folder that can be read.";
    QTest::newRow("collection, no folder") << true << "gone" << "%1 is no folder that can be read.";
    // This folder does exist and holds one subfolder, but that one has neither image.
    QTest::newRow("collection, no match") << true << "empty"
                                          << "No folder in %1 holds a stored match (target.jpg and templ.jpg).";
}

void TstUiImageProc::procSaysWhyNothingChanged()
{
    QFETCH(bool, collection);
    QFETCH(QString, folder);
    QFETCH(QString, said);
    const QString path = QDir(cv()).filePath(folder);
    // The whole function runs once per row, so the folders are made afresh each time; the removals
    // succeed again because writeCase has just put the files back.
    writeCase(QDir(cv()).filePath(QStringLiteral("no-target")), 0, 0, 7);
    QVERIFY(QFile::remove(QDir(cv()).filePath(QStringLiteral("no-target/target.jpg"))));
    writeCase(QDir(cv()).filePath(QStringLiteral("no-templ")), 0, 0, 8);
    QVERIFY(QFile::remove(QDir(cv()).filePath(QStringLiteral("no-templ/templ.jpg"))));
    QVERIFY(QDir().mkpath(QDir(cv()).filePath(QStringLiteral("empty/nothing-here"))));
    show();
    // Something shown already, which stays.
    proc()->calcFolder(cv() + QStringLiteral("/1744273680198"));
    // Makes sure that the message seen later comes from this row's click and was not left by the
    // row before.
    QVERIFY(!ui->visible(QStringLiteral("imageProc.problem")));
    const QImage shown = proc()->picture();
    const QStringList figures = labels();

    if (collection) {
        proc()->setCollectionFolder(path);
        QVERIFY(ui->click(QStringLiteral("imageProc.collectionProc")));
        // A collection works on the pool, so its end has to be waited for, unlike the single
        // replay in the other branch.
        QVERIFY(ui->waitFor([&] { return !proc()->running(); }, 30000));
    } else {
        proc()->setFolder(path);
        QVERIFY(ui->click(QStringLiteral("imageProc.singleProc")));
    }
    QVERIFY(ui->waitFor([&] { return ui->visible(QStringLiteral("imageProc.problem")); }));
    QCOMPARE(ui->text(QStringLiteral("imageProc.problem")), said.arg(path));
    QCOMPARE(proc()->picture(), shown);
    QCOMPARE(labels(), figures);
    if (QTest::currentDataTag() == QLatin1String("no folder")) {
        ui->screenshots(QStringLiteral("problem"));
        // Its dialog opens in the nearest folder that is there.
        QObject *dialog = ui->find(QStringLiteral("imageProc.singleDialog"));
        QVERIFY(ui->click(QStringLiteral("imageProc.singleBrowse")));
        QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
        // Neither gone/1744273680198 nor gone exists, which leaves the vision log folder as the
        // nearest one.
        QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(cv()));
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        // Opening the dialog must not create the folder it was asked for.
        QVERIFY(!QFileInfo::exists(path));
    }

    // A folder that can be used: nothing more to say.
    proc()->setFolder(cv() + QStringLiteral("/1744273680198"));
    // Resets the collection too, so that the next row and the next test start from folders that
    // can be used.
    proc()->setCollectionFolder(cv());
    QVERIFY(ui->click(QStringLiteral("imageProc.singleProc")));
    QVERIFY(!ui->visible(QStringLiteral("imageProc.problem")));
}

void TstUiImageProc::browseReplacesTheRowsFolder()
{
    show();
    const QString other = QDir(cv()).filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    const QString collection = proc()->collectionFolder();
    const QString single = proc()->folder();
    QObject *dialog = ui->find(QStringLiteral("imageProc.singleDialog"));
    QVERIFY(ui->click(QStringLiteral("imageProc.singleBrowse")));
    QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
    // In the row's folder, or, where the dialog had it chosen before, in the one above
    // with it chosen.
    const QUrl shown = dialog->property("currentFolder").toUrl();
    const QUrl chosen = dialog->property("selectedFolder").toUrl();
    // Both states show the operator the row's folder, and which one appears depends on whether the
    // dialog was used earlier, so either is accepted.
    QVERIFY2(shown == QUrl::fromLocalFile(single) ||
                 (shown == QUrl::fromLocalFile(cv()) && chosen == QUrl::fromLocalFile(single)),
             qPrintable(shown.toString() + QLatin1Char(' ') + chosen.toString()));
    QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
    QCOMPARE(proc()->folder(), single);

    // Calls the function with a folder directly instead of picking it in the dialog. Untyped
    // parameters of a QML function are passed as QVariant, hence the wrapping.
    QVERIFY(
        QMetaObject::invokeMethod(content(), "chooseSingle", Q_ARG(QVariant, QUrl::fromLocalFile(other))));
    QCOMPARE(proc()->folder(), other);
    // The two rows are independent: choosing the single folder leaves the collection alone.
    QCOMPARE(proc()->collectionFolder(), collection);
    QVERIFY(QMetaObject::invokeMethod(content(), "chooseCollection",
                                      Q_ARG(QVariant, QUrl::fromLocalFile(other))));
    QCOMPARE(proc()->collectionFolder(), other);
    QVERIFY(ui->click(QStringLiteral("imageProc.collectionBrowse")));
    dialog = ui->find(QStringLiteral("imageProc.collectionDialog"));
    QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
    QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
    proc()->setCollectionFolder(collection);
}

void TstUiImageProc::collectionHaltsAfterItsFolder()
{
    show();
    const QString collection = QDir(cv()).filePath(QStringLiteral("many"));
    // Forty folders, enough that the halt arrives while most are still waiting. The offsets vary
    // with i: folder 38 gets dx 3, dy -3 and seed 48.
    for (int i = 0; i < 40; ++i)
        writeCase(QDir(collection).filePath(QString::number(i)), i % 7, -(i % 5), quint64(10 + i));
    proc()->setCollectionFolder(collection);
    XLogCapture log;
    QVERIFY(ui->click(QStringLiteral("imageProc.collectionProc")));
    QVERIFY(proc()->running());
    // Lets pending updates reach the buttons before their enabled state is read.
    QCoreApplication::processEvents();
    QVERIFY(!ui->enabled(QStringLiteral("imageProc.collectionProc")));
    QVERIFY(!ui->enabled(QStringLiteral("imageProc.singleProc")));
    QVERIFY(ui->enabled(QStringLiteral("imageProc.halt")));
    ui->screenshots(QStringLiteral("running"));
    QVERIFY(ui->click(QStringLiteral("imageProc.halt")));
    QVERIFY(ui->waitFor([&] { return !proc()->running(); }, 30000));
    // The folder in progress ends; none after it starts.
    const int started = log.count(QStringLiteral("proc "), QtInfoMsg);
    // A full run over these 40 folders logs 42 such lines, as collectionGoesOnWhileHidden checks,
    // so fewer than 42 shows that the halt cut it short.
    QVERIFY2(started < 42, qPrintable(QString::number(started)));
    // Time for a folder wrongly started after the halt to show up in the log.
    QTest::qWait(200);
    QCOMPARE(log.count(QStringLiteral("proc "), QtInfoMsg), started);
    QVERIFY(ui->enabled(QStringLiteral("imageProc.collectionProc")));
    QVERIFY(ui->enabled(QStringLiteral("imageProc.singleProc")));
    QVERIFY(!ui->enabled(QStringLiteral("imageProc.halt")));
}

void TstUiImageProc::collectionGoesOnWhileHidden()
{
    show();
    const QString collection = QDir(cv()).filePath(QStringLiteral("many"));
    // Reuses the folders of the halt test where they exist, and makes the same 40 when this test
    // is run alone.
    if (!QDir(collection).exists())
        for (int i = 0; i < 40; ++i)
            writeCase(QDir(collection).filePath(QString::number(i)), i % 7, -(i % 5), quint64(10 + i));
    proc()->setCollectionFolder(collection);
    XLogCapture log;
    QVERIFY(ui->click(QStringLiteral("imageProc.collectionProc")));
    // A QPointer turns null when the element is destroyed, which is how the end of the hidden run
    // is noticed below; a plain pointer would dangle.
    QPointer<ImageProc> running = proc();
    QVERIFY(running->running());
    // Hidden and shown again during the run: the same element, still at work.
    window()->setVisible(false);
    QCoreApplication::processEvents();
    QVERIFY(running);
    QVERIFY(running->running());
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionImageProc")));
    QVERIFY(ui->shown(QStringLiteral("imageProc.halt")));
    // The same object, not a new one with the same name: showing the window again must join the
    // run in progress.
    QCOMPARE(proc(), running.data());
    QVERIFY(ui->enabled(QStringLiteral("imageProc.halt")));
    // Hidden to the end: the run finishes its collection, then the element goes.
    window()->setVisible(false);
    QVERIFY(ui->waitFor([&] { return !running; }, 120000));
    // 40 folders and two further lines: hiding the window cost the run none of its folders.
    QCOMPARE(log.count(QStringLiteral("proc "), QtInfoMsg), 42);
    show();
    QVERIFY(!proc()->running());
    // A new element with nothing replayed yet, not the old one with its last figures.
    QCOMPARE(proc()->time(), 0);
}

void TstUiImageProc::comesBackNormalAndClosesOnEscape()
{
    show();
    QQuickWindow *w = window();
    w->showMinimized();
    // The window system changes the state in its own time, so each change of visibility is waited
    // for.
    QVERIFY(ui->waitFor([&] { return w->visibility() == QWindow::Minimized; }));
    // Minimised, it is out of sight: the menu brings it back; in front, the menu hides it.
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionImageProc")));
    QVERIFY(ui->waitFor([&] { return w->visibility() == QWindow::Windowed; }));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionImageProc")));
    QVERIFY(ui->waitFor([&] { return !w->isVisible(); }));
    QVERIFY(ui->clickMenu(QStringLiteral("main.menuWindows"), QStringLiteral("main.actionImageProc")));
    QVERIFY(ui->waitFor([&] { return w->visibility() == QWindow::Windowed; }));
    // The main window's Escape leaves it; its own closes it.
    UiWorld::escape(ui->window);
    // Nothing is expected to happen here, so there is no condition to wait for, only a fixed time
    // in which a wrong close would show.
    QTest::qWait(100);
    QVERIFY(w->isVisible());
    UiWorld::escape(w);
    QVERIFY(ui->waitFor([&] { return !w->isVisible(); }));
    // With no run in progress the element goes as soon as the window is closed, while the window
    // object w stays valid.
    QVERIFY(!ui->find(QStringLiteral("imageProc.proc")));
}

QTEST_MAIN(TstUiImageProc)
#include "tst_ui_imageproc.moc"
