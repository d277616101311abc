// The mapping window over the simulated machine: a generation with the tile cache in a
// working folder of the test's own (most tiles cached, the last ones taken by the head
// and the simulated upper camera), a generation that goes on while the window is hidden,
// and the map saved to and loaded from files through the dialogs' functions.
#include "UiWorld.h"

#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "vision/Mapper.h"
#include "vision/XImage.h"

#include <QDir>
#include <QImageReader>
#include <QPointer>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Large tiles: a grid of 22 x 13.
constexpr int zeziz = 1024;
constexpr int cachedShade = 60;

} // namespace

class TstUiMapping : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void genFillsTheMapTileByTile();
    void saveAndLoad();
    void genGoesOnWhileHidden();

private:
    QQuickWindow *window() const
    {
        return qobject_cast<QQuickWindow *>(ui->find(QStringLiteral("windowMapping")));
    }
    Mapper *map() const { return qobject_cast<Mapper *>(ui->find(QStringLiteral("mapping.map"))); }
    QObject *content() const { return window()->property("item").value<QObject *>(); }
    // Shown afresh: a new, white map.
    void show()
    {
        QCOMPARE(ui->http("POST", QStringLiteral("/window/hide/windowMapping")).status, 200);
        QVERIFY(ui->waitFor([&] { return !window()->isVisible(); }));
        QCOMPARE(ui->http("POST", QStringLiteral("/window/show/windowMapping")).status, 200);
        QVERIFY(ui->shown(QStringLiteral("mapping.gen")));
        map()->setZeziz(zeziz);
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
    // The upper camera's scene, as the operator picks it in the camera view.
    dynamic_cast<XImage *>(objectRegistry.imageVision)->onNewSnr(Snrr::SNR_REFPOINT);
}

void TstUiMapping::cleanupTestCase()
{
    QThreadPool::globalInstance()->waitForDone();
    ui.reset();
    QDir::setCurrent(previous);
}

void TstUiMapping::genFillsTheMapTileByTile()
{
    cacheTiles(3);
    show();
    QCOMPARE(window()->title(), QStringLiteral("Mapping"));
    QCOMPARE(window()->minimumSize(), QSize(1138, 640));
    const QRectF area(QPointF(), window()->contentItem()->size());
    QCOMPARE(map()->mapRectToScene(map()->boundingRect()).center(), area.center());
    QCOMPARE(pixelOf(0, 0), 255);
    const QStringList buttons{"mapping.gen", "mapping.load", "mapping.save"};

    QVERIFY(ui->click(QStringLiteral("mapping.gen")));
    QVERIFY(map()->isBusy());
    for (const QString &name : buttons)
        QVERIFY2(!ui->enabled(name), qPrintable(name));
    // The cached tiles come first and at once; the head takes the last ones after.
    QVERIFY(ui->waitFor([&] { return qAbs(pixelOf(10, 5) - cachedShade) <= 3; }, 30000));
    QVERIFY(map()->isBusy());
    ui->screenshots(QStringLiteral("gen"));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 120000));
    QVERIFY(idle());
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

void TstUiMapping::saveAndLoad()
{
    show();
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
        QCOMPARE(pixelOf(0, 0), 255);
    }

    // Saved under a name the operator types into the save dialog (which answers the plain
    // path, not a URL), accepted with a click on the dialog's save button, no Enter.
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first();
    const QString path = QDir(folder).filePath(QStringLiteral("map1.jpeg"));
    QVERIFY(ui->click(QStringLiteral("mapping.save")));
    QVERIFY(ui->waitFor([&] { return saveDialog->property("visible").toBool(); }));
    QQuickItem *field = nullptr;
    QVERIFY(ui->waitFor([&] {
        field = ui->item(QStringLiteral("fileNameTextField"));
        return field && field->isVisible() && field->width() > 0;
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
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 60000));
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
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 60000));
    QCOMPARE(map()->mapSize(), QSize(30560, 19168));
    QCOMPARE(pixelOf(0, 0), 255);

    // A file that is no picture leaves an empty map.
    const QString text = dir.filePath(QStringLiteral("not-a-map.jpeg"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no picture here\n");
    file.close();
    QVERIFY(QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, QUrl::fromLocalFile(text))));
    QVERIFY(map()->isBusy());
    QCOMPARE(ui->text(QStringLiteral("mapping.workText")), QStringLiteral("Loading the map..."));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 60000));
    QVERIFY(map()->mapSize().isEmpty());
    // A picture of its own is loaded as it is.
    QImage small(64, 48, QImage::Format_Grayscale8);
    small.fill(90);
    const QString picture = dir.filePath(QStringLiteral("small.jpeg"));
    QVERIFY(small.save(picture));
    QVERIFY(QMetaObject::invokeMethod(content(), "loadFrom", Q_ARG(QVariant, QUrl::fromLocalFile(picture))));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 60000));
    QCOMPARE(map()->mapSize(), QSize(64, 48));
    QVERIFY(qAbs(map()->mapPixel(QPoint(10, 10)) - 90) <= 3);

    // A map that cannot be written reaches the error sink.
    objectRegistry.xray->setEx(Ex());
    const QString nowhere = dir.filePath(QStringLiteral("no/such/map.jpeg"));
    QVERIFY(QMetaObject::invokeMethod(content(), "saveTo", Q_ARG(QVariant, QUrl::fromLocalFile(nowhere))));
    QVERIFY(ui->waitFor([&] { return !map()->isBusy(); }, 60000));
    QVERIFY(objectRegistry.xray->ex().brief().contains(QLatin1String("Map not saved")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no"))));
    objectRegistry.xray->setEx(Ex());
}

void TstUiMapping::genGoesOnWhileHidden()
{
    cacheTiles(3);
    const Mapper::Grid grid = Mapper::grid(zeziz);
    show();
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
