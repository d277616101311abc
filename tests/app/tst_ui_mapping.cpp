// The mapping window over the simulated machine: openings that make no picture and keep
// the one map, a generation right after start-up with the tile cache in a working folder
// of the test's own (most tiles cached, the last ones taken by the head and the simulated
// upper camera, which nothing started before), a generation that goes on while the window
// is hidden, and the map saved to and loaded from files through the dialogs, also where
// the pictures folder is missing, with typed full paths and files that cannot be used.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "vision/Mapper.h"
#include "vision/WorkAreaMap.h"
#include "vision/XImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPointer>
#include <QScopeGuard>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Large tiles: a grid of 22 x 13.
constexpr int zeziz = 1024;
constexpr int cachedShade = 60;
// A file of the map written or read on its own thread: the JPEG of 586 MB takes seconds
// on a quiet machine and past a minute on a loaded one. The wait ends with the work.
constexpr int fileWorkMs = 300000;

} // namespace

class TstUiMapping : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void openingMakesNoPicture();
    void genFillsTheMapTileByTile();
    void mapKeptOverShowings();
    void saveAndLoad();
    void savedWhereThePicturesFolderIsMissing_data();
    void savedWhereThePicturesFolderIsMissing();
    void dialogPaths_data();
    void dialogPaths();
    void genGoesOnWhileHidden();

private:
    QQuickWindow *window() const
    {
        return qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowMapping")));
    }
    Mapper *map() const { return qobject_cast<Mapper *>(ui->find(QStringLiteral("mapping.map"))); }
    QObject *content() const { return window()->property("item").value<QObject *>(); }
    // The name field of the open file dialog; the dialogs of an earlier content may
    // still be about, hidden.
    QQuickItem *openField() const
    {
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(w);
            if (!quick || !quick->isVisible())
                continue;
            const auto fields =
                quick->contentItem()->findChildren<QQuickItem *>(QStringLiteral("fileNameTextField"));
            for (QQuickItem *field : fields)
                if (field->isVisible() && field->width() > 0)
                    return field;
        }
        return nullptr;
    }
    // Hidden and shown again, its content built afresh; false, with the failure noted,
    // when it was not (a case goes no further without its map element).
    bool show()
    {
        if (ui->http("POST", QStringLiteral("/window/hide/windowMapping")).status != 200 ||
            !ui->waitFor([&] { return !window()->isVisible(); }) ||
            !ui->waitFor([&] { return !ui->find(QStringLiteral("mapping.map")); })) {
            QTest::qFail("the mapping window did not go", __FILE__, __LINE__);
            return false;
        }
        // The opening leaves the interface free: the request that shows it is answered,
        // and the content is there, within a moment (seconds when it made a map).
        QElapsedTimer opening;
        opening.start();
        if (ui->http("POST", QStringLiteral("/window/show/windowMapping")).status != 200 ||
            !ui->shown(QStringLiteral("mapping.gen")) || !map()) {
            QTest::qFail("the mapping window did not show", __FILE__, __LINE__);
            return false;
        }
        if (opening.elapsed() >= 3000) {
            QTest::qFail(qPrintable(QStringLiteral("opened in %1 ms").arg(opening.elapsed())), __FILE__,
                         __LINE__);
            return false;
        }
        map()->setZeziz(zeziz);
        return true;
    }
    // The open save dialog's name field; the dialogs of an earlier content may still be
    // about, hidden.
    QQuickItem *nameField() const
    {
        QQuickItem *field = nullptr;
        (void)ui->waitFor([&] { return (field = openField()) != nullptr; });
        return field;
    }
    // A small map of its own, loaded at once.
    bool smallMap(int shade)
    {
        QImage small(64, 48, QImage::Format_Grayscale8);
        small.fill(shade);
        const QString picture = dir.filePath(QStringLiteral("small%1.png").arg(shade));
        return small.save(picture) &&
               QMetaObject::invokeMethod(content(), "loadFrom",
                                         Q_ARG(QVariant, QUrl::fromLocalFile(picture))) &&
               ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs) && map()->mapSize() == QSize(64, 48);
    }
    // Every tile cached but the last `missing` of the scan.
    void cacheTiles(int missing)
    {
        const Mapper::Grid grid = Mapper::grid(zeziz);
        const QString first = Mapper::tileName(0, 0);
        if (!QFile::exists(first)) {
            QImage tile(1024, 1024, QImage::Format_Grayscale8);
            tile.fill(cachedShade);
            QVERIFY(tile.save(first, "JPEG"));
        }
        const int all = (grid.nx + 1) * (grid.ny + 1);
        int n = 0;
        for (int i = 0; i <= grid.nx; ++i)
            for (int j = 0; j <= grid.ny; ++j, ++n) {
                const QString name = Mapper::tileName(i, j);
                if (n >= all - missing)
                    QFile::remove(name);
                else if (!QFile::exists(name))
                    QVERIFY(QFile::copy(first, name));
            }
    }
    int pixelOf(int i, int j) const
    {
        return map()->mapPixel(Mapper::mapAt(Mapper::cameraAt(i, j, Mapper::grid(zeziz).step)));
    }
    bool idle() const
    {
        return ui->waitFor([] { return objectRegistry.activeObject->activeId() == ActiveObject::ACT_IDLE; },
                           60000);
    }

    QTemporaryDir dir;
    QString previous;
    std::unique_ptr<UiWorld> ui;
};

void TstUiMapping::initTestCase()
{
    QVERIFY(dir.isValid());
    // The tile cache is the working folder; the dialogs open in the pictures folder.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("work")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/Pictures")));
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    previous = QDir::currentPath();
    QDir::setCurrent(dir.filePath(QStringLiteral("work")));
    ui = std::make_unique<UiWorld>();
    QVERIFY(ui->window);
    QVERIFY(QTest::qWaitForWindowExposed(ui->window));
}

// A case that failed half way may have left work on the map: the next one starts on an
// idle machine and a map at rest.
void TstUiMapping::init()
{
    QVERIFY(ui->waitFor([] { return !WorkAreaMap::shared()->isBusy(); }, 240000));
    QVERIFY(idle());
}

void TstUiMapping::cleanupTestCase()
{
    QThreadPool::globalInstance()->waitForDone();
    ui.reset();
    QDir::setCurrent(previous);
}

void TstUiMapping::openingMakesNoPicture()
{
    // Shown three times with no map: no picture, and the program's one map each time.
    for (int n = 0; n < 3; ++n) {
        QVERIFY(show());
        QCOMPARE(map()->map(), WorkAreaMap::shared());
        QVERIFY(!map()->hasMap());
        QVERIFY(ui->visible(QStringLiteral("mapping.empty")));
        QVERIFY(ui->enabled(QStringLiteral("mapping.gen")));
    }
    QCOMPARE(WorkAreaMap::pictures(), 0);
    ui->screenshots(QStringLiteral("empty"));
}

void TstUiMapping::genFillsTheMapTileByTile()
{
    // Right after start-up: no camera action has started the upper camera.
    QCOMPARE(dynamic_cast<XImage *>(objectRegistry.imageVision)->snrName(), Snrr::SNR_NONE);
    cacheTiles(3);
    QVERIFY(show());
    QCOMPARE(window()->title(), QStringLiteral("Mapping"));
    QCOMPARE(window()->minimumSize(), QSize(1138, 640));
    const QRectF area(QPointF(), window()->contentItem()->size());
    QCOMPARE(map()->mapRectToScene(map()->boundingRect()).center(), area.center());
    QVERIFY(!map()->hasMap());
    objectRegistry.xray->setEx(Ex());
    const QStringList buttons{"mapping.gen", "mapping.load", "mapping.save"};

    QVERIFY(ui->click(QStringLiteral("mapping.gen")));
    QVERIFY(map()->isBusy());
    for (const QString &name : buttons)
        QVERIFY2(!ui->enabled(name), qPrintable(name));
    // The cached tiles come first, the head takes the last ones after: the first tile is
    // on the map while hundreds are still to come. The map of 586 MB is made first, and
    // under load that alone can take long.
    QVERIFY(ui->waitFor([&] { return qAbs(pixelOf(0, 0) - cachedShade) <= 3; }, 120000));
    QVERIFY(map()->isBusy());
    ui->screenshots(QStringLiteral("gen"));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 240000));
    QVERIFY(qAbs(pixelOf(10, 5) - cachedShade) <= 3);
    QVERIFY(idle());
    QVERIFY2(objectRegistry.xray->ex().brief().isEmpty(), qPrintable(objectRegistry.xray->ex().brief()));
    QCOMPARE(WorkAreaMap::pictures(), 1);
    QVERIFY(!ui->visible(QStringLiteral("mapping.empty")));
    // The window hears of the idle machine by a queued signal, a moment after the run's end.
    for (const QString &name : buttons)
        QVERIFY2(ui->waitFor([&] { return ui->enabled(name); }), qPrintable(name));
    // The last tile is the simulated camera's frame, and is cached now.
    const Mapper::Grid grid = Mapper::grid(zeziz);
    QVERIFY(QFile::exists(Mapper::tileName(grid.nx, grid.ny)));
    QVERIFY2(qAbs(pixelOf(grid.nx, grid.ny) - 222) <= 3,
             qPrintable(QString::number(pixelOf(grid.nx, grid.ny))));
    QCOMPARE(objectRegistry.head->xyPos(), QPointF(0, 0));

    // Not while another mode runs.
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_AUTOPROG);
    QCoreApplication::processEvents();
    QVERIFY(!ui->enabled(QStringLiteral("mapping.gen")));
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    QCoreApplication::processEvents();
    QVERIFY(ui->enabled(QStringLiteral("mapping.gen")));
}

void TstUiMapping::mapKeptOverShowings()
{
    const int shade = pixelOf(10, 5);
    QVERIFY(qAbs(shade - cachedShade) <= 3);
    for (int n = 0; n < 3; ++n) {
        QVERIFY(show());
        QVERIFY(map()->hasMap());
        QVERIFY(!ui->visible(QStringLiteral("mapping.empty")));
        QCOMPARE(map()->mapSize(), QSize(30560, 19168));
        QCOMPARE(pixelOf(10, 5), shade);
    }
    QCOMPARE(WorkAreaMap::pictures(), 1);
    ui->screenshots(QStringLiteral("kept"));
}

void TstUiMapping::saveAndLoad()
{
    QVERIFY(show());
    // The generated map, kept.
    const int shade = pixelOf(0, 0);
    QVERIFY(qAbs(shade - cachedShade) <= 3);
    const QUrl pictures =
        QUrl::fromLocalFile(QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first());
    QObject *saveDialog = ui->find(QStringLiteral("mapping.saveDialog"));
    QObject *loadDialog = ui->find(QStringLiteral("mapping.loadDialog"));
    for (const auto &[button, dialog] :
         {std::pair{"mapping.save", saveDialog}, std::pair{"mapping.load", loadDialog}}) {
        QVERIFY(ui->click(QString::fromLatin1(button)));
        QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{"JPEG files (*.jpeg)"});
        QCOMPARE(dialog->property("currentFolder").toUrl(), pictures);
        // Cancelled: the map stays as it is.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QVERIFY(ui->waitFor([&] { return !dialog->property("visible").toBool(); }));
        QCOMPARE(map()->mapSize(), QSize(30560, 19168));
        QCOMPARE(pixelOf(0, 0), shade);
    }

    // Saved under a name the operator types into the save dialog (which answers the plain
    // path, not a URL), accepted with a click on the dialog's save button, no Enter.
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first();
    const QString path = QDir(folder).filePath(QStringLiteral("map1.jpeg"));
    QVERIFY(ui->click(QStringLiteral("mapping.save")));
    QVERIFY(ui->waitFor([&] { return saveDialog->property("visible").toBool(); }));
    QQuickItem *field = nullptr;
    QVERIFY(ui->waitFor([&] {
        field = openField();
        return field != nullptr;
    }));
    // The suffix comes from the dialog.
    QVERIFY(UiWorld::retype(field, QStringLiteral("map1")));
    QCOMPARE(field->property("text").toString(), QStringLiteral("map1"));
    // The dialog's own buttons, beside the field (the window has a "Save" of its own).
    QQuickItem *accept = ui->entryWithText(field->parentItem(), QStringLiteral("Save"));
    QVERIFY(accept);
    QVERIFY(!ui->entryWithText(field->parentItem(), QStringLiteral("Open")));
    ui->screenshots(QStringLiteral("saveDialog"));
    QVERIFY(UiWorld::click(accept));
    QVERIFY(ui->waitFor([&] { return !saveDialog->property("visible").toBool(); }));
    // The file is written off the interface thread: the window says so and takes no
    // other order meanwhile.
    QVERIFY(map()->isBusy());
    QVERIFY(ui->visible(QStringLiteral("mapping.work")));
    QCOMPARE(ui->text(QStringLiteral("mapping.workText")), QStringLiteral("Saving the map..."));
    for (const char *button : {"mapping.gen", "mapping.load", "mapping.save"})
        QVERIFY2(!ui->enabled(QString::fromLatin1(button)), button);
    ui->screenshots(QStringLiteral("saving"));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QVERIFY(!ui->visible(QStringLiteral("mapping.work")));
    QVERIFY(ui->enabled(QStringLiteral("mapping.save")));
    QVERIFY(QFile::exists(path));
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(30560, 19168));
    // Decoded at a sixteenth of its size, which the decoder does cheaply.
    reader.setScaledSize(QSize(1910, 1198));
    const QImage decoded = reader.read();
    QVERIFY2(!decoded.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(qGray(decoded.pixel(5, 5)), 255);
    // And loads again under its plain path.
    QVERIFY(QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, path)));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QCOMPARE(map()->mapSize(), QSize(30560, 19168));
    QVERIFY(qAbs(pixelOf(0, 0) - shade) <= 3);

    // A file that is no picture leaves an empty map.
    const QString text = dir.filePath(QStringLiteral("not-a-map.jpeg"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no picture here\n");
    file.close();
    QVERIFY(QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, QUrl::fromLocalFile(text))));
    QVERIFY(map()->isBusy());
    QCOMPARE(ui->text(QStringLiteral("mapping.workText")), QStringLiteral("Loading the map..."));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QVERIFY(map()->mapSize().isEmpty());
    QCOMPARE(objectRegistry.xray->ex().brief(),
             QStringLiteral("Map not loaded from %1: Unsupported image format").arg(text));
    objectRegistry.xray->setEx(Ex());
    // A picture of its own is loaded as it is.
    QImage small(64, 48, QImage::Format_Grayscale8);
    small.fill(90);
    const QString picture = dir.filePath(QStringLiteral("small.jpeg"));
    QVERIFY(small.save(picture));
    QVERIFY(QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, QUrl::fromLocalFile(picture))));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QCOMPARE(map()->mapSize(), QSize(64, 48));
    QVERIFY(qAbs(map()->mapPixel(QPoint(10, 10)) - 90) <= 3);

    // A map that cannot be written reaches the error sink, its cause in the headline.
    objectRegistry.xray->setEx(Ex());
    const QString nowhere = dir.filePath(QStringLiteral("no/such/map.jpeg"));
    QVERIFY(QMetaObject::invokeMethod(content(), "saveTo", Q_ARG(QVariant, QUrl::fromLocalFile(nowhere))));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    const QString brief = objectRegistry.xray->ex().brief();
    QVERIFY2(brief == QStringLiteral("Map not saved to %1: No such file or directory").arg(nowhere),
             qPrintable(brief));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no"))));
    objectRegistry.xray->setEx(Ex());
}

void TstUiMapping::savedWhereThePicturesFolderIsMissing_data()
{
    QTest::addColumn<bool>("canBeMade");
    QTest::newRow("pictures folder made") << true;
    QTest::newRow("working folder") << false;
}

void TstUiMapping::savedWhereThePicturesFolderIsMissing()
{
    QFETCH(bool, canBeMade);
    const QByteArray home = qgetenv("HOME");
    const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
    if (canBeMade) {
        QVERIFY(QDir(dir.filePath(QStringLiteral("home/Pictures"))).removeRecursively());
    } else {
        // A home below a plain file: no folder can be made there.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("HOME", dir.filePath(QStringLiteral("blocker/home")).toLocal8Bit());
    }
    const QString pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first();
    QVERIFY(!QFileInfo::exists(pictures));
    const QString folder = canBeMade ? pictures : QDir::currentPath();
    QVERIFY(show());
    // A small map, written at once.
    QImage small(64, 48, QImage::Format_Grayscale8);
    small.fill(120);
    const QString picture = dir.filePath(QStringLiteral("small2.png"));
    QVERIFY(small.save(picture));
    QVERIFY(QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, QUrl::fromLocalFile(picture))));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QCOMPARE(map()->mapSize(), QSize(64, 48));
    objectRegistry.xray->setEx(Ex());

    QObject *saveDialog = ui->find(QStringLiteral("mapping.saveDialog"));
    QVERIFY(ui->click(QStringLiteral("mapping.save")));
    QVERIFY(ui->waitFor([&] { return saveDialog->property("visible").toBool(); }));
    QCOMPARE(saveDialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(folder));
    QCOMPARE(QFileInfo(pictures).isDir(), canBeMade);
    QQuickItem *field = nullptr;
    QVERIFY(ui->waitFor([&] {
        field = openField();
        return field != nullptr;
    }));
    QVERIFY(UiWorld::retype(field, QStringLiteral("map2")));
    if (canBeMade)
        ui->screenshots(QStringLiteral("madeFolder"));
    // Return in the name field saves.
    QTest::keyClick(static_cast<QWindow *>(field->window()), Qt::Key_Return);
    QVERIFY(ui->waitFor([&] { return !saveDialog->property("visible").toBool(); }));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QVERIFY2(objectRegistry.xray->ex().brief().isEmpty(), qPrintable(objectRegistry.xray->ex().brief()));
    const QString path = QDir(folder).filePath(QStringLiteral("map2.jpeg"));
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QImageReader reader(path);
    QCOMPARE(reader.size(), QSize(64, 48));
    QVERIFY(qAbs(qGray(reader.read().pixel(10, 10)) - 120) <= 3);
}

void TstUiMapping::dialogPaths_data()
{
    // Which dialog; the name typed into the save dialog's field or the file chosen in the
    // load dialog (empty: the offered name); where the map's file is then; and the error's
    // headline when there is none.
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    const QString pictures = dir.filePath(QStringLiteral("home/Pictures"));
    const QString full = dir.filePath(QStringLiteral("elsewhere/full.jpeg"));
    const QString missing = dir.filePath(QStringLiteral("no/such/map.jpeg"));
    QTest::newRow("save: offered name, folder made") << true << "" << pictures + "/map.jpeg"
                                                     << "";
    QTest::newRow("save: typed full path") << true << full << full << "";
    QTest::newRow("save: typed full path, folder missing")
        << true << missing << ""
        << QStringLiteral("Map not saved to %1: No such file or directory").arg(missing);
    QTest::newRow("save: unwritable folder") << true << "/sys/map.jpeg"
                                             << ""
                                             << "Map not saved to /sys/map.jpeg: Permission denied";
    QTest::newRow("load: folder made, full path") << false << full << full << "";
    QTest::newRow("load: file missing")
        << false << missing << ""
        << QStringLiteral("Map not loaded from %1: No such file or directory").arg(missing);
    const QString folder = dir.filePath(QStringLiteral("elsewhere"));
    QTest::newRow("load: a folder")
        << false << folder << ""
        << QStringLiteral("Map not loaded from %1: file to open is a directory").arg(folder);
}

void TstUiMapping::dialogPaths()
{
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QFETCH(QString, error);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    // Every time on a machine without a pictures folder.
    const QString pictures = dir.filePath(QStringLiteral("home/Pictures"));
    QVERIFY(QDir(pictures).removeRecursively());
    QVERIFY(show());
    // A map of a shade of its own, which a load must bring back.
    const int shade = 40 + QTest::currentDataTag()[0];
    QVERIFY(smallMap(save ? shade : 200));
    if (!save)
        QVERIFY(!QFile::exists(file) || QFile::remove(file));
    if (!save && !file.isEmpty()) {
        QImage written(64, 48, QImage::Format_Grayscale8);
        written.fill(shade);
        QVERIFY(written.save(file, "JPEG"));
    }
    objectRegistry.xray->setEx(Ex());

    const char *button = save ? "mapping.save" : "mapping.load";
    QObject *dialog = ui->find(QLatin1String(save ? "mapping.saveDialog" : "mapping.loadDialog"));
    QVERIFY(ui->click(QLatin1String(button)));
    QVERIFY(ui->waitFor([&] { return dialog->property("visible").toBool(); }));
    QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(pictures));
    QVERIFY(QFileInfo(pictures).isDir());
    if (save) {
        QQuickItem *field = nameField();
        QVERIFY(field);
        if (!typed.isEmpty())
            QVERIFY(UiWorld::retype(field, typed));
        QVERIFY(UiWorld::click(ui->entryWithText(field->parentItem(), QStringLiteral("Save"))));
    } else {
        // The file chosen in the dialog's list, as its accepting hands it over.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QVERIFY(ui->waitFor([&] { return !dialog->property("visible").toBool(); }));
        QVERIFY(
            QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, QUrl::fromLocalFile(typed))));
    }
    QVERIFY(ui->waitFor([&] { return !dialog->property("visible").toBool(); }));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, fileWorkMs));
    QCOMPARE(objectRegistry.xray->ex().brief(), error);
    if (!file.isEmpty()) {
        QImageReader reader(file);
        QCOMPARE(reader.size(), QSize(64, 48));
        QVERIFY(qAbs(qGray(reader.read().pixel(10, 10)) - shade) <= 3);
        QCOMPARE(map()->mapSize(), QSize(64, 48));
        QVERIFY(qAbs(map()->mapPixel(QPoint(10, 10)) - shade) <= 3);
    }
    // Nothing landed in the dialog's folder under a glued name.
    QCOMPARE(QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             file.startsWith(pictures) ? QStringList{"map.jpeg"} : QStringList{});
    if (!error.isEmpty())
        QCOMPARE(ui->http("POST", QStringLiteral("/window/hide/windowException")).status, 200);
    objectRegistry.xray->setEx(Ex());
}

void TstUiMapping::genGoesOnWhileHidden()
{
    cacheTiles(3);
    const Mapper::Grid grid = Mapper::grid(zeziz);
    QVERIFY(show());
    QVERIFY(ui->click(QStringLiteral("mapping.gen")));
    QPointer<Mapper> running = map();
    QVERIFY(running->isBusy());
    // Hidden during the run: the element stays and the run goes to its end.
    window()->setVisible(false);
    QCoreApplication::processEvents();
    QVERIFY(running);
    QVERIFY(running->isBusy());
    QVERIFY(ui->waitFor([&] { return !running; }, 120000));
    QVERIFY(idle());
    for (int j = grid.ny - 2; j <= grid.ny; ++j)
        QVERIFY(QFile::exists(Mapper::tileName(grid.nx, j)));
    QCOMPARE(objectRegistry.head->xyPos(), QPointF(0, 0));
}

QTEST_MAIN(TstUiMapping)
#include "tst_ui_mapping.moc"
