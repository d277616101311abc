#include "Mapper.h"

#include "ToolParts.h"

#include "core/LocalPath.h"
#include "core/XRay.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <cmath>
#include <optional>

using toolParts::active;
using toolParts::head;
using toolParts::hub;

namespace {

// The settle after a move onto a tile, before the first frame that counts.
constexpr int settleMs = 100;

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

QPoint Mapper::mapAt(QPointF camera)
{
    // The map's X axis runs against the machine's.
    return QPoint(r(r(mapWidthMm - (camera.x() + 100)) * mapScale), r(r(camera.y() + 100) * mapScale));
}

QString Mapper::tileName(int i, int j)
{
    return QStringLiteral("%1,%2.jpg").arg(i).arg(j);
}

Mapper::Mapper(QQuickItem *parent)
    : QQuickPaintedItem(parent),
      m_image(r(mapWidthMm * mapScale), r(mapHeightMm * mapScale), QImage::Format_Grayscale8)
{
    m_image.fill(255);
    setWidth(1024);
    setHeight(mapHeightMm * 1024 / mapWidthMm);
    connect(
        this, &Mapper::imageChanged, this, [this] { update(); }, Qt::QueuedConnection);
}

Mapper::~Mapper()
{
    // The scan paints into the map: it ends between two tiles and is waited for first.
    if (m_run) {
        m_run->abort = true;
        m_run->done.acquire();
    }
}

void Mapper::setZeziz(int zeziz)
{
    if (zeziz < zezizMin || zeziz > zezizMax) {
        qCWarning(lcX) << "zeziz" << zeziz << "refused: outside" << zezizMin << "to" << zezizMax;
        return;
    }
    if (m_zeziz.exchange(zeziz) != zeziz)
        emit zezizChanged();
}

void Mapper::setIsBusy(bool busy)
{
    if (m_isBusy.exchange(busy) != busy)
        emit isBusyChanged();
}

QSize Mapper::mapSize() const
{
    QMutexLocker lock(&m_imageMutex);
    return m_image.size();
}

int Mapper::mapPixel(QPoint at) const
{
    QMutexLocker lock(&m_imageMutex);
    if (!m_image.valid(at))
        return -1;
    return qGray(m_image.pixel(at));
}

void Mapper::paint(QPainter *painter)
{
    QMutexLocker lock(&m_imageMutex);
    if (m_image.isNull())
        return;
    painter->drawImage(QRect(0, 0, int(width()), int(height())), m_image);
}

void Mapper::_setTask(Task task)
{
    if (m_task == task)
        return;
    m_task = task;
    emit taskChanged();
}

void Mapper::genUi()
{
    if (isBusy()) {
        qCInfo(lcX) << "refused, a mapping runs";
        return;
    }
    setIsBusy(true);
    _setTask(Mapping);
    auto run = std::make_shared<Run>();
    m_run = run;
    const qint32 started = XImage::startJob("mapping", [this, run] {
        const auto finished = qScopeGuard([this, run] {
            // The item may be on its way out: the queued call goes with it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    _setTask(Idle);
                    setIsBusy(false);
                    qCInfo(lcX) << "done";
                },
                Qt::QueuedConnection);
            run->done.release();
        });
        _gen(*run);
    });
    if (started == 0)
        return;
    m_run.reset();
    _setTask(Idle);
    setIsBusy(false);
}

void Mapper::gen()
{
    Run run;
    _gen(run);
}

void Mapper::_gen(Run &run)
{
    ENTRY_TRACE();
    const int zeziz = this->zeziz();
    const Grid grid = Mapper::grid(zeziz);
    qCInfo(lcX) << "steps" << grid.nx << grid.ny;
    for (int i = 0; i <= grid.nx; ++i) {
        for (int j = 0; j <= grid.ny; ++j) {
            if (run.abort) {
                qCInfo(lcX) << "mapping ended: the map goes";
                return;
            }
            const QPointF camera = cameraAt(i, j, grid.step);
            const QPoint at = mapAt(camera);
            qCInfo(lcX) << i << j << QPointF(i * grid.step, j * grid.step) << at;
            const QImage tile = _tile(i, j, camera, run);
            if (tile.isNull())
                continue;
            _paintTile(tile, zeziz, at, grid.side);
            emit imageChanged();
            if (active().isHalting() || active().isStopping())
                EX_THROW(Exx::EX_USER_HALT,
                         tr("User Halting, aborted at (%01)").arg(QStringLiteral("mapping")));
        }
    }
    qCInfo(lcX) << "Zeroing.";
    head().cameraTo(QPointF(0, 0), 1.0);
    qCInfo(lcX) << "Completed.";
}

QImage Mapper::_tile(int i, int j, QPointF camera, Run &run)
{
    const QString name = tileName(i, j);
    QImage tile;
    if (QFile::exists(name) && tile.load(name))
        return tile;
    head().cameraTo(camera, 1.0);
    // The camera delivers on its own beat: a frame taken in before the move ended would
    // show the way there.
    if (!hub().awaitFreshFrame(settleMs, &run.abort))
        return {};
    tile = hub().currentFrame().copy();
    if (!tile.save(name, "JPEG"))
        qCWarning(lcX) << "tile not cached:" << name;
    return tile;
}

void Mapper::_paintTile(const QImage &tile, int zeziz, QPoint at, int side)
{
    const QRect source((tile.width() - zeziz) / 2, (tile.height() - zeziz) / 2, zeziz, zeziz);
    const QRect target(at.x() - side / 2, at.y() - side / 2, side, side);
    QMutexLocker lock(&m_imageMutex);
    if (m_image.isNull())
        return;
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, tile, source);
}

bool Mapper::_startFileTask(Task task, std::function<void()> work, std::function<void()> done)
{
    if (isBusy()) {
        qCInfo(lcX) << "refused, the map is busy";
        return false;
    }
    setIsBusy(true);
    _setTask(task);
    auto run = std::make_shared<Run>();
    m_run = run;
    QThread *thread = QThread::create([this, run, work = std::move(work), done = std::move(done)] {
        work();
        // The item may be on its way out: the queued call goes with it.
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                done();
                _setTask(Idle);
                setIsBusy(false);
            },
            Qt::QueuedConnection);
        run->done.release();
    });
    thread->setObjectName(QStringLiteral("threadMapFile"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

void Mapper::saveUi(const QString &fn)
{
    const QString path = localPathOf(fn);
    QImage image;
    {
        // Shared, not copied: nothing paints into the map while the item is busy.
        QMutexLocker lock(&m_imageMutex);
        image = m_image;
    }
    auto reason = std::make_shared<std::optional<QString>>();
    _startFileTask(
        Saving,
        [path, image, reason]() mutable {
            qCInfo(lcX) << "saving" << path;
            QSaveFile file(path);
            QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1());
            const bool written =
                !path.isEmpty() && file.open(QIODevice::WriteOnly) && writer.write(image) && file.commit();
            // Let go of the map at once: a scan painting into it while this still held it
            // would copy all of it.
            image = QImage();
            if (!written)
                *reason =
                    writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        },
        [fn, path, reason] {
            if (!reason->has_value()) {
                qCInfo(lcX) << "saved" << path;
                return;
            }
            qCInfo(lcX) << "map not saved:" << path << **reason;
            const Ex ex = exMake(Exx::EX_GENERIC, tr("Map not saved to %1").arg(path.isEmpty() ? fn : path),
                                 {{QStringLiteral("file"), fn}, {QStringLiteral("reason"), **reason}},
                                 __FILE__, __LINE__);
            if (XRay *xray = objectRegistry.xray)
                xray->onErrorFound(ex);
        });
}

bool Mapper::_readMap(const QString &path, QImage &image)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    // A picture larger than the work area's map is no map of it, and decoding one
    // could take the memory the machine runs on.
    if (!size.isValid() ||
        qint64(size.width()) * size.height() > qint64(r(mapWidthMm * mapScale)) * r(mapHeightMm * mapScale)) {
        if (!path.isEmpty())
            qCWarning(lcX) << "map not loaded:" << path << size;
        return false;
    }
    const qint64 needMb = qint64(size.width()) * size.height() * 4 / (1024 * 1024) + 1;
    // The limit is the process's: raised only for this read, which another read on the
    // way meanwhile can only profit from.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(int(std::max<qint64>(limit, needMb)));
    const bool read = reader.read(&image);
    QImageReader::setAllocationLimit(limit);
    if (!read)
        image = QImage();
    return read;
}

void Mapper::loadUi(const QString &fn)
{
    const QString path = localPathOf(fn);
    _startFileTask(
        Loading,
        [this, path] {
            qCInfo(lcX) << "loading" << path;
            {
                // The old map goes first: two of them at once would not fit everywhere.
                QMutexLocker lock(&m_imageMutex);
                m_image = QImage();
            }
            emit imageChanged();
            QImage image;
            _readMap(path, image);
            QMutexLocker lock(&m_imageMutex);
            m_image = std::move(image);
        },
        [this] { update(); });
}
