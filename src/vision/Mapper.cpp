/*
 * Lays a grid of tiles over the work area and shows the map made of them. The static functions are
 * pure arithmetic, from tile index to camera position to map pixel; the element itself forwards to
 * its WorkAreaMap and passes that map's signals on. The map is held weakly, so the forwarding
 * methods check it first and do nothing or give a neutral answer once it is gone.
 */
#include "Mapper.h"

#include "WorkAreaMap.h"

#include <QPainter>
#include <cmath>

namespace {

// Rounding half away from zero, as the map's pixel positions are made.
int r(double value)
{
    return int(std::round(value));
}

// The work area with a 100 mm margin on each axis.
constexpr int mapWidthMm = Mapper::xpMm - Mapper::xmMm + 100;
constexpr int mapHeightMm = Mapper::ypMm - Mapper::ymMm + 100;

} // namespace

Mapper::Grid Mapper::grid(int zeziz)
{
    // With zeziz 512 the step is 512 / 26 = 19.69 mm, nx = int(855 / 19.69) = 43 and ny = int(499
    // / 19.69) = 25. Both are last indices, so there are 44 x 26 tiles; side is r(16384 / 26) =
    // 630. zeziz must not be 0, as the step is a divisor.
    Grid grid;
    grid.step = zeziz / cameraScale;
    grid.nx = int((xpMm - xmMm) / grid.step);
    grid.ny = int((ypMm - ymMm) / grid.step);
    grid.side = r(r(zeziz * mapScale) / cameraScale);
    return grid;
}

QPointF Mapper::cameraAt(int i, int j, double step)
{
    return QPointF(xmMm + i * step, ymMm + j * step);
}

// Rounds to whole millimetres before scaling, so tile centres fall on multiples of 32 pixels:
// camera (-25, -52) gives x = (955 - 75) * 32 = 28160 and y = 48 * 32 = 1536.
QPoint Mapper::mapAt(QPointF camera)
{
    // The map's X axis runs against the machine's.
    return QPoint(r(r(mapWidthMm - (camera.x() + 100)) * mapScale), r(r(camera.y() + 100) * mapScale));
}

QString Mapper::tileName(int i, int j)
{
    return QStringLiteral("%1,%2.jpg").arg(i).arg(j);
}

QSize Mapper::workAreaSize()
{
    return QSize(r(mapWidthMm * mapScale), r(mapHeightMm * mapScale));
}

Mapper::Mapper(QQuickItem *parent) : Mapper(WorkAreaMap::shared(), parent) {}

Mapper::Mapper(WorkAreaMap *map, QQuickItem *parent) : QQuickPaintedItem(parent), m_map(map)
{
    setWidth(1024);
    // Multiplied before the integer division, which would otherwise give 0: 599 * 1024 / 955 =
    // 642.
    setHeight(mapHeightMm * 1024 / mapWidthMm);
    if (!map)
        return;
    // The map changes on the threads that work on it.
    connect(
        map, &WorkAreaMap::imageChanged, this, [this] { update(); }, Qt::QueuedConnection);
    connect(
        map, &WorkAreaMap::hasMapChanged, this,
        [this] {
            update();
            emit hasMapChanged();
        },
        Qt::QueuedConnection);
    connect(map, &WorkAreaMap::zezizChanged, this, &Mapper::zezizChanged);
    connect(map, &WorkAreaMap::isBusyChanged, this, &Mapper::isBusyChanged);
    connect(map, &WorkAreaMap::taskChanged, this, &Mapper::taskChanged);
}

Mapper::~Mapper() = default;

WorkAreaMap *Mapper::map() const
{
    return m_map;
}

int Mapper::zeziz() const
{
    return m_map ? m_map->zeziz() : 512;
}

void Mapper::setZeziz(int zeziz)
{
    if (m_map)
        m_map->setZeziz(zeziz);
}

bool Mapper::isBusy() const
{
    return m_map && m_map->isBusy();
}

Mapper::Task Mapper::task() const
{
    return m_map ? m_map->task() : Idle;
}

bool Mapper::hasMap() const
{
    return m_map && m_map->hasMap();
}

QSize Mapper::mapSize() const
{
    return m_map ? m_map->mapSize() : QSize();
}

int Mapper::mapPixel(QPoint at) const
{
    return m_map ? m_map->mapPixel(at) : -1;
}

void Mapper::paint(QPainter *painter)
{
    if (m_map)
        m_map->paint(painter, QRect(0, 0, int(width()), int(height())));
}

void Mapper::genUi()
{
    if (m_map)
        m_map->genUi();
}

void Mapper::saveUi(const QString &fn, const QString &folder)
{
    if (m_map)
        m_map->saveUi(fn, folder);
}

void Mapper::loadUi(const QString &fn, const QString &folder)
{
    if (m_map)
        m_map->loadUi(fn, folder);
}

QUrl Mapper::filesFolder() const
{
    return WorkAreaMap::filesFolder();
}
