// The work-area mapper: its grid and map geometry, a map with no picture until a run or a
// read makes one, its runs on the simulated head under the start rule of the automatic
// modes with the tile files in the current folder, halt and stop between tiles, a camera
// that sends nothing, an item or a map that goes during a run, and the map's file. Each
// picture takes 585 MB: one at a time.
#include "core/ActiveObject.h"
#include "core/XRay.h"
#include "vision/Mapper.h"
#include "vision/WorkAreaMap.h"
#include "vision/XImage.h"

#include "CardTap.h"
#include "ToolWorld.h"
#include "XLogCapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

int linearMoves(const CardTap &tap)
{
    int n = 0;
    for (const CardTap::Move &move : tap.moves())
        n += move.call.startsWith(QLatin1String("APS_absolute_linear_move"));
    return n;
}

// A folder of its own as the current one, for the tile files of one case.
class InFolder {
public:
    InFolder() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~InFolder() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace

class TstMapper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void construction();
    void cachedRun_data();
    void cachedRun();
    void runEndsOnHaltOrStop_data();
    void runEndsOnHaltOrStop();
    void refusedWhileAnotherModeRuns();
    void noFrameSaysWhatToDo();
    void itemOrMapGoneDuringARun();

private:
    // Runs genUi and waits for its end.
    void genToEnd(Mapper &mapper);
    XImage &hub() { return *m_world->machine.vision; }

    std::unique_ptr<ToolWorld> m_world;
    ActiveObject *m_active = nullptr;
};

void TstMapper::initTestCase()
{
    m_world = std::make_unique<ToolWorld>();
    m_active = &m_world->active();
}

void TstMapper::cleanupTestCase()
{
    m_world.reset();
}

void TstMapper::init()
{
    m_world->machine.reset();
    m_active->setIsStopping(false);
}

void TstMapper::cleanup()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
}

void TstMapper::genToEnd(Mapper &mapper)
{
    mapper.genUi();
    QVERIFY(mapper.isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!mapper.isBusy(), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
}

void TstMapper::geometry_data()
{
    QTest::addColumn<int>("zeziz");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("j");
    QTest::addColumn<QPointF>("camera");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("side");
    QTest::newRow("first") << 512 << 0 << 0 << QPointF(-25, -52) << QPoint(28160, 1536) << 43 << 25 << 630;
    QTest::newRow("second") << 512 << 1 << 1 << QPointF(-5.308, -32.308) << QPoint(27520, 2176) << 43 << 25
                            << 630;
    QTest::newRow("last") << 512 << 43 << 25 << QPointF(821.769, 440.308) << QPoint(1056, 17280) << 43 << 25
                          << 630;
    QTest::newRow("half side") << 256 << 1 << 0 << QPointF(-15.154, -52) << QPoint(27840, 1536) << 86 << 50
                               << 315;
    QTest::newRow("half side, last") << 256 << 86 << 50 << QPointF(821.769, 440.308) << QPoint(1056, 17280)
                                     << 86 << 50 << 315;
}

void TstMapper::geometry()
{
    QFETCH(int, zeziz);
    QFETCH(int, i);
    QFETCH(int, j);
    QFETCH(QPointF, camera);
    QFETCH(QPoint, pixel);
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, side);
    const Mapper::Grid grid = Mapper::grid(zeziz);
    QCOMPARE(grid.nx, nx);
    QCOMPARE(grid.ny, ny);
    QCOMPARE(grid.side, side);
    QVERIFY(qAbs(grid.step - zeziz / 26.0) < 1e-9);
    const QPointF at = Mapper::cameraAt(i, j, grid.step);
    QVERIFY2(qAbs(at.x() - camera.x()) < 0.001 && qAbs(at.y() - camera.y()) < 0.001,
             qPrintable(QStringLiteral("%1, %2").arg(at.x()).arg(at.y())));
    QCOMPARE(Mapper::mapAt(at), pixel);
    QCOMPARE(Mapper::tileName(i, j), QStringLiteral("%1,%2.jpg").arg(i).arg(j));
}

void TstMapper::construction()
{
    // The program's map, with no picture: nothing is made until a run or a read needs it.
    Mapper mapper;
    QCOMPARE(mapper.map(), WorkAreaMap::shared());
    QCOMPARE(Mapper(static_cast<WorkAreaMap *>(nullptr)).map(), nullptr);
    QCOMPARE(mapper.mapSize(), QSize());
    QCOMPARE(mapper.hasMap(), false);
    QCOMPARE(mapper.mapPixel(QPoint(0, 0)), -1);
    QCOMPARE(WorkAreaMap::pictures(), 0);
    QCOMPARE(Mapper::workAreaSize(), QSize(30560, 19168));
    QImage shown(1024, 642, QImage::Format_RGB32);
    shown.fill(Qt::red);
    {
        QPainter painter(&shown);
        mapper.paint(&painter);
    }
    QCOMPARE(shown.pixel(500, 300), QColor(Qt::red).rgb());
    QCOMPARE(mapper.width(), 1024.0);
    QCOMPARE(mapper.height(), 642.0);
    QCOMPARE(QList<int>({mapper.xm(), mapper.xp(), mapper.ym(), mapper.yp()}),
             QList<int>({-25, 830, -52, 447}));
    QCOMPARE(mapper.isBusy(), false);
    QCOMPARE(mapper.zeziz(), 512);

    // A side of no pixels would step nowhere, one beyond the frame takes what is not there.
    QSignalSpy changed(&mapper, &Mapper::zezizChanged);
    XLogCapture log;
    for (int refused : {0, -5, 1025})
        mapper.setZeziz(refused);
    QCOMPARE(mapper.zeziz(), 512);
    QCOMPARE(log.count(QStringLiteral("zeziz"), QtWarningMsg), 3);
    mapper.setZeziz(256);
    mapper.setZeziz(256);
    QCOMPARE(mapper.zeziz(), 256);
    QCOMPARE(changed.count(), 1);
}

void TstMapper::cachedRun_data()
{
    QTest::addColumn<bool>("oneUnreadable");
    QTest::newRow("every tile cached") << false;
    QTest::newRow("one tile file unreadable") << true;
}

void TstMapper::cachedRun()
{
    QFETCH(bool, oneUnreadable);
    InFolder folder;
    // Every tile on file, one shade; (2, 3) perhaps broken.
    QImage cachedTile(512, 512, QImage::Format_Grayscale8);
    cachedTile.fill(60);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(cachedTile.save(&buffer, "JPEG"));
    for (int i = 0; i <= 43; ++i)
        for (int j = 0; j <= 25; ++j) {
            QFile file(Mapper::tileName(i, j));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(oneUnreadable && i == 2 && j == 3 ? QByteArray("not a picture") : jpeg);
        }
    QCOMPARE(QDir().entryList({QStringLiteral("*.jpg")}).size(), 1144);
    QCOMPARE(m_world->head().cameraTo(QPointF(5, 5)), 0);

    WorkAreaMap map;
    Mapper mapper(&map);
    CardTap tap;
    XLogCapture log;
    QSignalSpy repaints(&map, &WorkAreaMap::imageChanged);
    QSignalSpy hasMap(&mapper, &Mapper::hasMapChanged);
    const int pictures = WorkAreaMap::pictures();
    genToEnd(mapper);
    QCOMPARE(repaints.count(), 1144);
    // The run made the map, white, once.
    QCOMPARE(WorkAreaMap::pictures(), pictures + 1);
    QTRY_COMPARE(hasMap.count(), 1);
    QVERIFY(mapper.hasMap());
    QCOMPARE(mapper.mapSize(), QSize(30560, 19168));
    QCOMPARE(log.count(QStringLiteral("steps"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("Completed."), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("done"), QtInfoMsg), 1);
    // Only the way back to the origin moves, and the broken tile's capture.
    QCOMPARE(linearMoves(tap), oneUnreadable ? 2 : 1);
    QVERIFY(qAbs(m_world->head().xyPos().x()) < 0.01 && qAbs(m_world->head().xyPos().y()) < 0.01);
    const double step = Mapper::grid(512).step;
    QCOMPARE(qAbs(mapper.mapPixel(Mapper::mapAt(Mapper::cameraAt(0, 0, step))) - 60) <= 2, true);
    QCOMPARE(qAbs(mapper.mapPixel(Mapper::mapAt(Mapper::cameraAt(43, 25, step))) - 60) <= 2, true);
    const QPointF broken = Mapper::cameraAt(2, 3, step);
    if (oneUnreadable) {
        // The capture replaced the broken file and shows the place of its tile.
        const int shade = mapper.mapPixel(Mapper::mapAt(broken));
        QVERIFY2(m_world->frames->takenAt(shade, broken), qPrintable(QString::number(shade)));
        QImage replaced;
        QVERIFY(replaced.load(Mapper::tileName(2, 3)));
        QCOMPARE(replaced.size(), QSize(1024, 1024));
    }
    // The margins stay white.
    QCOMPARE(mapper.mapPixel(QPoint(100, 100)), 255);

    // The item shows the whole map scaled into its own rectangle.
    QImage shown(1024, 642, QImage::Format_RGB32);
    shown.fill(Qt::red);
    {
        QPainter painter(&shown);
        mapper.paint(&painter);
    }
    QCOMPARE(qGray(shown.pixel(5, 5)), 255);
    QVERIFY(qAbs(qGray(shown.pixel(28160 * 1024 / 30560, 1536 * 642 / 19168)) - 60) <= 3);

    // The map's file is written and read on a thread of its own: each call returns at
    // once with the item busy at its task, which ends on the item's thread.
    const auto fileToEnd = [&](void (Mapper::*call)(const QString &, const QString &), const QString &fn,
                               Mapper::Task task) {
        (mapper.*call)(fn, QString());
        QVERIFY(mapper.isBusy());
        QCOMPARE(mapper.task(), task);
        QTRY_VERIFY_WITH_TIMEOUT(!mapper.isBusy(), 60000);
        QCOMPARE(mapper.task(), Mapper::Idle);
    };
    // Names that are no local file save nothing and load a null map.
    const QString path = folder.path() + QStringLiteral("/map #1.jpeg");
    fileToEnd(&Mapper::saveUi, QStringLiteral("http://localhost/map.jpeg"), Mapper::Saving);
    QVERIFY(!QFile::exists(QStringLiteral("map.jpeg")));
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    log.clear();
    // A plain path, as the file dialog answers a typed name; loaded back below by its URL.
    mapper.saveUi(path);
    // Nothing else while the file is written: the map it writes stays as it is.
    mapper.loadUi(QStringLiteral("http://localhost/map.jpeg"));
    mapper.genUi();
    QCOMPARE(log.count(QStringLiteral("refused, the map is busy"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("refused, a mapping runs"), QtInfoMsg), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!mapper.isBusy(), 60000);
    QCOMPARE(mapper.mapSize(), QSize(30560, 19168));
    QVERIFY(QFile::exists(path));
    QCOMPARE(found.count(), 0);
    fileToEnd(&Mapper::loadUi, QStringLiteral("http://localhost/map.jpeg"), Mapper::Loading);
    QVERIFY(mapper.mapSize().isEmpty());
    {
        QPainter painter(&shown);
        mapper.paint(&painter);
    }
    fileToEnd(&Mapper::loadUi, QUrl::fromLocalFile(path).toString(), Mapper::Loading);
    QCOMPARE(mapper.mapSize(), QSize(30560, 19168));
    QVERIFY(qAbs(mapper.mapPixel(Mapper::mapAt(Mapper::cameraAt(0, 0, step))) - 60) <= 3);
    QVERIFY(mapper.mapPixel(QPoint(100, 100)) >= 252);
}

void TstMapper::runEndsOnHaltOrStop_data()
{
    QTest::addColumn<bool>("halt");
    QTest::newRow("halt") << true;
    QTest::newRow("stop") << false;
}

void TstMapper::runEndsOnHaltOrStop()
{
    QFETCH(bool, halt);
    InFolder folder;
    WorkAreaMap map;
    Mapper mapper(&map);
    std::atomic<int> tiles{0};
    // The request comes just as the second tile is painted, on the run's thread.
    connect(
        &map, &WorkAreaMap::imageChanged, &map,
        [&] {
            if (++tiles == 2) {
                if (halt)
                    m_active->setIsHalting(true);
                else
                    m_active->setIsStopping(true);
            }
        },
        Qt::DirectConnection);
    // A stop request left from an earlier run does not end this one after one tile.
    m_active->setIsStopping(true);
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    genToEnd(mapper);
    QCOMPARE(tiles.load(), 2);
    QCOMPARE(found.count(), 1);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_USER_HALT);
    QCOMPARE(ex.brief(), QStringLiteral("User Halting, aborted at (mapping)"));
    QCOMPARE(QDir().entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name),
             QStringList({"0,0.jpg", "0,1.jpg"}));
    // The painted tiles stay, each from a frame taken where its tile is.
    const double step = Mapper::grid(512).step;
    for (int j = 0; j < 2; ++j) {
        const QPointF camera = Mapper::cameraAt(0, j, step);
        const int shade = mapper.mapPixel(Mapper::mapAt(camera));
        QVERIFY2(m_world->frames->takenAt(shade, camera),
                 qPrintable(QStringLiteral("%1: %2").arg(j).arg(shade)));
    }
    QCOMPARE(mapper.mapPixel(Mapper::mapAt(Mapper::cameraAt(0, 2, step))), 255);
    m_active->setIsHalting(false);
    m_active->setIsStopping(false);
}

void TstMapper::refusedWhileAnotherModeRuns()
{
    InFolder folder;
    WorkAreaMap map;
    Mapper mapper(&map);
    m_active->setActiveId(ActiveObject::ACT_AUTOTEST);
    m_active->setIsStopping(true);
    CardTap tap;
    XLogCapture log;
    QSignalSpy busy(&mapper, &Mapper::isBusyChanged);
    mapper.genUi();
    QTest::qWait(300);
    QCOMPARE(mapper.isBusy(), false);
    QCOMPARE(busy.count(), 2);
    QCOMPARE(m_active->isStopping(), true);
    QCOMPARE(tap.moves().size(), 0);
    QCOMPARE(QDir().entryList(QDir::Files), QStringList());
    QCOMPARE(log.count(QStringLiteral("refused, another mode is running:"), QtInfoMsg), 1);
    // Nor a picture.
    QCOMPARE(mapper.mapSize(), QSize());
    m_active->setActiveId(ActiveObject::ACT_IDLE);
}

void TstMapper::noFrameSaysWhatToDo()
{
    InFolder folder;
    WorkAreaMap map;
    Mapper mapper(&map);
    // A camera that sends nothing, and a short wait for it.
    m_world->frames.reset();
    hub().setFreshFrameLimit(300);
    const auto restore = qScopeGuard([this] {
        hub().setFreshFrameLimit(5000);
        m_world->frames = std::make_unique<PositionFrames>(hub(), m_world->head(), 500);
    });
    hub().setSnrName(Snrr::SNR_NONE);
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    genToEnd(mapper);
    // The run made the upper camera's scene current, which starts that camera.
    QCOMPARE(hub().snrName(), Snrr::SNR_REFPOINT);
    QCOMPARE(found.count(), 1);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_VISION);
    QVERIFY2(ex.brief().startsWith(QLatin1String(
                 "The upper camera sent no image for tile 0,0 (No fresh frame within 300 ms.)")),
             qPrintable(ex.brief()));
    QVERIFY2(ex.brief().contains(QLatin1String("then press Gen again")), qPrintable(ex.brief()));
    QCOMPARE(QDir().entryList({QStringLiteral("*.jpg")}), QStringList());
}

void TstMapper::itemOrMapGoneDuringARun()
{
    InFolder folder;
    auto map = std::make_unique<WorkAreaMap>();
    auto mapper = std::make_unique<Mapper>(map.get());
    std::atomic<int> painted{0};
    connect(
        map.get(), &WorkAreaMap::imageChanged, map.get(), [&] { ++painted; }, Qt::DirectConnection);
    QSignalSpy found(&m_world->xray(), &XRay::errorFound);
    XLogCapture log;
    m_active->setIsStopping(false);
    mapper->genUi();
    // The map of 586 MB is made before the first tile: under load that alone takes long.
    QTRY_VERIFY_WITH_TIMEOUT(painted.load() >= 1, 120000);
    // The item only shows the map: it goes at once and the run goes on, seen by the next.
    mapper.reset();
    QTRY_VERIFY_WITH_TIMEOUT(painted.load() >= 3, 120000);
    Mapper next(map.get());
    QVERIFY(next.isBusy());
    QCOMPARE(next.task(), Mapper::Mapping);
    QVERIFY(next.hasMap());
    // The map waits for the run, which ends before its next tile.
    QPointer<Mapper> shown(&next);
    map.reset();
    QVERIFY(shown);
    QCOMPARE(next.map(), nullptr);
    QCOMPARE(next.mapSize(), QSize());
    QTRY_COMPARE_WITH_TIMEOUT(m_active->activeId(), ActiveObject::ACT_IDLE, 20000);
    QCOMPARE(found.count(), 0);
    QCOMPARE(log.count(QStringLiteral("mapping ended"), QtInfoMsg), 1);
    QCOMPARE(log.count(QStringLiteral("Completed."), QtInfoMsg), 0);
    QVERIFY(QDir().entryList({QStringLiteral("*.jpg")}).size() <= 5);

    // A map going while its file is written waits for the file, which is whole; a map
    // with no picture has nothing to write and says so.
    const QString path = folder.path() + QStringLiteral("/gone.jpeg");
    map = std::make_unique<WorkAreaMap>();
    map->saveUi(QUrl::fromLocalFile(path).toString());
    QVERIFY(!map->isBusy());
    QTRY_COMPARE(found.count(), 1);
    QVERIFY2(found.at(0).at(0).value<Ex>().brief().contains(QLatin1String("there is no map yet")),
             qPrintable(found.at(0).at(0).value<Ex>().brief()));
    QImage small(64, 48, QImage::Format_Grayscale8);
    small.fill(90);
    const QString picture = folder.path() + QStringLiteral("/small.png");
    QVERIFY(small.save(picture));
    map->loadUi(picture);
    QTRY_VERIFY_WITH_TIMEOUT(!map->isBusy(), 20000);
    map->saveUi(QUrl::fromLocalFile(path).toString());
    QVERIFY(map->isBusy());
    map.reset();
    QImageReader reader(path);
    QCOMPARE(reader.size(), QSize(64, 48));
    QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
}

QTEST_MAIN(TstMapper)
#include "tst_mapper.moc"
