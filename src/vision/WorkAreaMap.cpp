#include "WorkAreaMap.h"

#include "ToolParts.h"

#include "core/LocalPath.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <optional>

using toolParts::active;
using toolParts::head;
using toolParts::hub;

namespace {

// The settle after a move onto a tile, before the first frame that counts.
constexpr int settleMs = 100;
// How long the map waits, when it goes, for the work on it to end.
constexpr int goneWaitMs = 60000;

std::atomic<int> picturesMade{0};

void report(const Ex &ex)
{
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
}

} // namespace

WorkAreaMap::WorkAreaMap(QObject *parent) : QObject(parent) {}

WorkAreaMap::~WorkAreaMap()
{
    // The work paints into the map or reads it: it ends between two tiles and is waited for
    // first.
    if (m_run) {
        m_run->abort = true;
        if (!m_run->done.tryAcquire(1, goneWaitMs))
            qCCritical(lcX) << "the work on the map did not end within" << goneWaitMs << "ms";
    }
}

WorkAreaMap *WorkAreaMap::shared()
{
    // Asked for by the elements that show it, all on the interface thread.
    static QPointer<WorkAreaMap> map;
    if (!map)
        map = new WorkAreaMap(QCoreApplication::instance());
    return map;
}

int WorkAreaMap::pictures()
{
    return picturesMade.load();
}

QUrl WorkAreaMap::filesFolder()
{
    return dialogFolder(QStandardPaths::PicturesLocation);
}

void WorkAreaMap::setZeziz(int zeziz)
{
    if (zeziz < Mapper::zezizMin || zeziz > Mapper::zezizMax) {
        qCWarning(lcX) << "zeziz" << zeziz << "refused: outside" << Mapper::zezizMin << "to"
                       << Mapper::zezizMax;
        return;
    }
    if (m_zeziz.exchange(zeziz) != zeziz)
        emit zezizChanged();
}

void WorkAreaMap::_setIsBusy(bool busy)
{
    if (m_isBusy.exchange(busy) != busy)
        emit isBusyChanged();
}

void WorkAreaMap::_setTask(Mapper::Task task)
{
    if (m_task == task)
        return;
    m_task = task;
    emit taskChanged();
}

bool WorkAreaMap::hasMap() const
{
    QMutexLocker lock(&m_imageMutex);
    return !m_image.isNull();
}

QSize WorkAreaMap::mapSize() const
{
    QMutexLocker lock(&m_imageMutex);
    // No picture has no size at all, as a view of no map says.
    return m_image.isNull() ? QSize() : m_image.size();
}

int WorkAreaMap::mapPixel(QPoint at) const
{
    QMutexLocker lock(&m_imageMutex);
    if (!m_image.valid(at))
        return -1;
    return qGray(m_image.pixel(at));
}

void WorkAreaMap::paint(QPainter *painter, const QRect &target) const
{
    QMutexLocker lock(&m_imageMutex);
    if (!m_image.isNull())
        painter->drawImage(target, m_image);
}

void WorkAreaMap::_setImage(QImage image)
{
    bool had = false;
    bool has = false;
    {
        QMutexLocker lock(&m_imageMutex);
        had = !m_image.isNull();
        m_image = std::move(image);
        has = !m_image.isNull();
    }
    if (had != has)
        emit hasMapChanged();
}

void WorkAreaMap::_ensureWorkAreaMap()
{
    const QSize size = Mapper::workAreaSize();
    {
        QMutexLocker lock(&m_imageMutex);
        if (m_image.size() == size)
            return;
    }
    // A picture of another size (a file read) goes first: two would not fit everywhere.
    _setImage(QImage());
    QImage blank(size, QImage::Format_Grayscale8);
    if (blank.isNull())
        EX_THROW(Exx::EX_GENERIC, tr("No memory for the map of the work area (%1 MB).")
                                      .arg(qint64(size.width()) * size.height() / (1024 * 1024)));
    blank.fill(255);
    picturesMade.fetch_add(1);
    qCInfo(lcX) << "map made" << size;
    _setImage(std::move(blank));
}

void WorkAreaMap::genUi()
{
    if (isBusy()) {
        qCInfo(lcX) << "refused, a mapping runs";
        return;
    }
    _setIsBusy(true);
    _setTask(Mapper::Mapping);
    auto run = std::make_shared<Run>();
    m_run = run;
    const qint32 started = XImage::startJob("mapping", [this, run] {
        const auto finished = qScopeGuard([this, run] {
            // The map may be on its way out: the queued call goes with it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    _setTask(Mapper::Idle);
                    _setIsBusy(false);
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
    _setTask(Mapper::Idle);
    _setIsBusy(false);
}

void WorkAreaMap::_gen(Run &run)
{
    ENTRY_TRACE();
    _ensureWorkAreaMap();
    const int zeziz = this->zeziz();
    const Mapper::Grid grid = Mapper::grid(zeziz);
    qCInfo(lcX) << "steps" << grid.nx << grid.ny;
    for (int i = 0; i <= grid.nx; ++i) {
        for (int j = 0; j <= grid.ny; ++j) {
            if (run.abort) {
                qCInfo(lcX) << "mapping ended: the map goes";
                return;
            }
            const QPointF camera = Mapper::cameraAt(i, j, grid.step);
            const QPoint at = Mapper::mapAt(camera);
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

QImage WorkAreaMap::_tile(int i, int j, QPointF camera, Run &run)
{
    const QString name = Mapper::tileName(i, j);
    QImage tile;
    if (QFile::exists(name) && tile.load(name))
        return tile;
    XImage &vision = hub();
    if (!run.cameraOn) {
        // The upper camera delivers only while one of its scenes is current, and after a
        // start none is: the scene the positioning page's camera moves take.
        vision.setSnrName(Snrr::SNR_REFPOINT);
        run.cameraOn = true;
    }
    head().cameraTo(camera, 1.0);
    // The camera delivers on its own beat: a frame taken in before the move ended would
    // show the way there.
    try {
        if (!vision.awaitFreshFrame(settleMs, &run.abort))
            return {};
    } catch (const Ex &ex) {
        if (ex.error() != Exx::EX_VISION)
            throw;
        EX_THROW(Exx::EX_VISION,
                 tr("The upper camera sent no image for tile %1,%2 (%3): check that it is connected and "
                    "switched on (its live image shows on the positioning page), then press Gen again; the "
                    "tiles mapped so far are kept.")
                     .arg(i)
                     .arg(j)
                     .arg(ex.brief()),
                 {{QStringLiteral("cause"), ex.brief()}});
    }
    tile = vision.currentFrame().copy();
    if (!tile.save(name, "JPEG"))
        qCWarning(lcX) << "tile not cached:" << name;
    return tile;
}

void WorkAreaMap::_paintTile(const QImage &tile, int zeziz, QPoint at, int side)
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

bool WorkAreaMap::_startFileTask(Mapper::Task task, std::function<void()> work, std::function<void()> done)
{
    if (isBusy()) {
        qCInfo(lcX) << "refused, the map is busy";
        return false;
    }
    _setIsBusy(true);
    _setTask(task);
    auto run = std::make_shared<Run>();
    m_run = run;
    QThread *thread = QThread::create([this, run, work = std::move(work), done = std::move(done)] {
        work();
        // The map may be on its way out: the queued call goes with it.
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                done();
                _setTask(Mapper::Idle);
                _setIsBusy(false);
            },
            Qt::QueuedConnection);
        run->done.release();
    });
    thread->setObjectName(QStringLiteral("threadMapFile"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

void WorkAreaMap::saveUi(const QString &fn, const QString &folder)
{
    if (isBusy()) {
        qCInfo(lcX) << "refused, the map is busy";
        return;
    }
    const QString path = localPathOf(fn, folder);
    const QString where = path.isEmpty() ? fn : path;
    QImage image;
    {
        // Shared, not copied: nothing paints into the map while it is busy.
        QMutexLocker lock(&m_imageMutex);
        image = m_image;
    }
    if (image.isNull()) {
        qCInfo(lcX) << "map not saved, there is none:" << where;
        report(exMake(Exx::EX_GENERIC,
                      tr("Map not saved to %1: there is no map yet; press Gen or load one first.").arg(where),
                      {{QStringLiteral("file"), fn}}, __FILE__, __LINE__));
        return;
    }
    auto reason = std::make_shared<std::optional<QString>>();
    _startFileTask(
        Mapper::Saving,
        [path, image, reason]() mutable {
            qCInfo(lcX) << "saving" << path;
            QSaveFile file(path);
            QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1());
            const bool written =
                !path.isEmpty() && file.open(QIODevice::WriteOnly) && writer.write(image) && file.commit();
            // Let go of the map at once: a scan painting into it while this still held it
            // would copy all of it.
            image = QImage();
            if (path.isEmpty())
                *reason = tr("not a local file");
            else if (!written)
                *reason =
                    writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        },
        [fn, where, reason] {
            if (!reason->has_value()) {
                qCInfo(lcX) << "saved" << where;
                return;
            }
            qCInfo(lcX) << "map not saved:" << where << **reason;
            // The cause in the headline: the operator reads that one first.
            report(exMake(Exx::EX_GENERIC, tr("Map not saved to %1: %2").arg(where, **reason),
                          {{QStringLiteral("file"), fn}, {QStringLiteral("reason"), **reason}}, __FILE__,
                          __LINE__));
        });
}

QString WorkAreaMap::_readMap(const QString &path, QImage &image)
{
    if (path.isEmpty())
        return tr("not a local file");
    // Opened first: the system says why a file cannot be read, the reader only that it
    // was not.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid())
        return reader.errorString();
    const QSize workArea = Mapper::workAreaSize();
    // A picture larger than the work area's map is no map of it, and decoding one
    // could take the memory the machine runs on.
    if (qint64(size.width()) * size.height() > qint64(workArea.width()) * workArea.height())
        return tr("the picture (%1 x %2) is larger than the map of the work area (%3 x %4)")
            .arg(size.width())
            .arg(size.height())
            .arg(workArea.width())
            .arg(workArea.height());
    const qint64 needMb = qint64(size.width()) * size.height() * 4 / (1024 * 1024) + 1;
    // The limit is the process's: raised only for this read, which another read on the
    // way meanwhile can only profit from.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(int(std::max<qint64>(limit, needMb)));
    const bool read = reader.read(&image);
    QImageReader::setAllocationLimit(limit);
    if (read)
        return QString();
    image = QImage();
    return reader.errorString();
}

void WorkAreaMap::loadUi(const QString &fn, const QString &folder)
{
    const QString path = localPathOf(fn, folder);
    const QString where = path.isEmpty() ? fn : path;
    auto reason = std::make_shared<QString>();
    _startFileTask(
        Mapper::Loading,
        [this, path, reason] {
            qCInfo(lcX) << "loading" << path;
            // The old map goes first: two of them at once would not fit everywhere.
            _setImage(QImage());
            QImage image;
            *reason = _readMap(path, image);
            if (reason->isEmpty())
                picturesMade.fetch_add(1);
            _setImage(std::move(image));
        },
        [fn, where, reason] {
            if (reason->isEmpty())
                return;
            qCWarning(lcX) << "map not loaded:" << where << *reason;
            report(exMake(Exx::EX_GENERIC, tr("Map not loaded from %1: %2").arg(where, *reason),
                          {{QStringLiteral("file"), fn}, {QStringLiteral("reason"), *reason}}, __FILE__,
                          __LINE__));
        });
}
