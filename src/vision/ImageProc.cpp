/*
 * Matches stored pairs of images from disk and paints the outcome. process() handles one folder
 * without touching the item, so it can run on the calling thread for a single folder and on a pool
 * thread for a collection. Its Outcome reaches the properties and the picture through apply(),
 * called directly in the first case and queued to the item's thread in the second. Two atomic
 * flags are shared between the threads: running admits one collection at a time, halting ends it
 * between folders.
 */
#include "ImageProc.h"

#include "Cv.h"
#include "CvTemplateWithAngle.h"

#include "core/Ex.h"
#include "core/LocalPath.h"
#include "core/PropertyRule.h"
#include "core/XRay.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>
#include <opencv2/imgproc.hpp>

ImageProc::ImageProc(QQuickItem *parent) : QQuickPaintedItem(parent) {}

ImageProc::~ImageProc()
{
    // The task's hand-overs are queued to this item and go with it; what must not
    // outlive it is the task itself.
    m_halting.store(true);
    // The future comes from a promise, so its own destructor would not block. It is invalid until
    // a collection has been started.
    if (m_task.valid())
        m_task.wait();
}

std::optional<ImageProc::Outcome> ImageProc::process(const QString &folder, QString *why)
{
    qCInfo(lcX) << "Folder" << folder;
    QElapsedTimer timer;
    timer.start();
    const QDir dir(folder);
    // The text tells a folder without the image from a path that is no folder. The target is
    // checked first, so it is the one named when both images are missing.
    const auto missing = [&](const char *name) -> std::optional<Outcome> {
        if (why)
            *why = QFileInfo(folder).isDir()
                       ? tr("%1 holds no %2: nothing to match.").arg(folder, QLatin1String(name))
                       : tr("%1 is no folder that can be read.").arg(folder);
        return std::nullopt;
    };
    const QImage target = QImage(dir.filePath(QStringLiteral("target.jpg")));
    const QImage templ = QImage(dir.filePath(QStringLiteral("templ.jpg")));
    if (target.isNull()) {
        qCWarning(lcX) << "target not found";
        return missing("target.jpg");
    }
    if (templ.isNull()) {
        qCWarning(lcX) << "template not found";
        return missing("templ.jpg");
    }
    // Its own matcher each time: a folder on the pool never shares matcher state with
    // one matched on the interface thread.
    CvTemplateWithAngle temp(QStringLiteral("temp"));
    qCInfo(lcX) << "created" << timer.elapsed();
    const QImage target8 = Cv::toGray8(target);
    const QImage templ8 = Cv::toGray8(templ);
    const cv::Mat targetMat = Cv::matOfGray8(target8);
    const cv::Mat templMat = Cv::matOfGray8(templ8);
    qCInfo(lcX) << "created#" << timer.elapsed();
    // A template larger than the target fails here, before it would not fit the picture.
    const CalcResult result = temp.calc(targetMat, templMat);
    qCInfo(lcX) << "best" << result.angle;
    qCInfo(lcX) << "created*" << timer.elapsed();

    Outcome outcome;
    // Three panels, each as wide as the target: for one of 640 by 480 the picture is 1920 by 480,
    // with the template at x = 640 and the result at x = 1280. What no image covers stays white.
    outcome.display = cv::Mat(targetMat.rows, 3 * targetMat.cols, CV_8UC3, cv::Scalar(255, 255, 255));
    // The region already has the size and type cvtColor produces, so the pixels go straight into
    // the display and no new matrix is allocated.
    cv::cvtColor(targetMat, outcome.display(cv::Rect(0, 0, targetMat.cols, targetMat.rows)),
                 cv::COLOR_GRAY2BGR);
    cv::cvtColor(templMat, outcome.display(cv::Rect(targetMat.cols, 0, templMat.cols, templMat.rows)),
                 cv::COLOR_GRAY2BGR);
    if (!result.image.empty())
        result.image.copyTo(
            outcome.display(cv::Rect(2 * targetMat.cols, 0, result.image.cols, result.image.rows)));
    outcome.x = result.x;
    outcome.y = result.y;
    outcome.a = result.angle;
    outcome.q = result.score;
    outcome.r = result.ok;
    outcome.time = int(timer.elapsed());
    return outcome;
}

// Belongs on the item's thread, as it changes what paint() reads. Assigning the matrix shares its
// pixels, which process() no longer writes to once it has returned.
void ImageProc::apply(const Outcome &outcome)
{
    m_display = outcome.display;
    setDiffA(outcome.a);
    setDiffQ(outcome.q);
    setDiffR(outcome.r);
    setDiffX(outcome.x);
    setDiffY(outcome.y);
    setTime(outcome.time);
    update();
}

void ImageProc::calcFolder(const QString &folder)
{
    QString why;
    // Called from QML: an exception through the engine's call would leave it broken.
    XRAY_CATCH({
        if (const std::optional<Outcome> outcome = process(folder, &why))
            apply(*outcome);
    });
    setProblem(why);
}

QUrl ImageProc::dialogFolder(const QString &path) const
{
    return nearestFolder(path);
}

void ImageProc::calcCollection(const QString &folder)
{
    if (m_running.exchange(true))
        return;
    emit runningChanged();
    // The pool takes a copyable callable and a promise can only be moved, so it is held by a
    // shared pointer.
    auto done = std::make_shared<std::promise<void>>();
    m_task = done->get_future();
    QThreadPool::globalInstance()->start([this, folder, done] {
        runCollection(folder);
        done->set_value();
    });
}

void ImageProc::runCollection(const QString &folder)
{
    QString why;
    try {
        // A halt left from an earlier run would end the loop before its first folder.
        if (m_halting.exchange(false))
            notifyLater(&ImageProc::haltingChanged);
        qCInfo(lcX) << "Collection" << folder;
        int matched = 0;
        // As the file system lists them, "." and ".." with the others.
        QDirIterator entries(folder, QDir::Dirs | QDir::Hidden);
        const QDir dir(folder);
        while (entries.hasNext() && !m_halting.load()) {
            entries.next();
            const QString path = dir.filePath(entries.fileName());
            qCInfo(lcX) << "proc" << path;
            if (const std::optional<Outcome> outcome = process(path)) {
                ++matched;
                // The copied outcome shares the matrix's reference-counted pixels, which keeps
                // them alive until the call is delivered.
                QMetaObject::invokeMethod(
                    this, [this, o = *outcome] { apply(o); }, Qt::QueuedConnection);
            }
        }
        // An iterator over a path that cannot be listed just yields nothing, so the cause is
        // sorted out afterwards. A halted run without a match gives no message.
        if (!QFileInfo(folder).isDir())
            why = tr("%1 is no folder that can be read.").arg(folder);
        else if (matched == 0 && !m_halting.load())
            why = tr("No folder in %1 holds a stored match (target.jpg and templ.jpg).").arg(folder);
    } catch (const Ex &ex) {
        // A collection ends at its first failure, which only the window tells.
        why = ex.brief();
    } catch (const std::exception &ex) {
        why = QString::fromLocal8Bit(ex.what());
    }
    QMetaObject::invokeMethod(
        this, [this, why] { setProblem(why); }, Qt::QueuedConnection);
    m_running.store(false);
    notifyLater(&ImageProc::runningChanged);
}

void ImageProc::notifyLater(void (ImageProc::*signal)())
{
    QMetaObject::invokeMethod(
        this, [this, signal] { emit(this->*signal)(); }, Qt::QueuedConnection);
}

QImage ImageProc::picture() const
{
    if (m_display.empty())
        return QImage();
    // The wrapping QImage does not own the pixels; the copy lets the returned image outlive the
    // display. The matrix's own row length in bytes is passed, so the rows line up even if they
    // are padded.
    return QImage(m_display.data, m_display.cols, m_display.rows, int(m_display.step), QImage::Format_BGR888)
        .copy();
}

void ImageProc::paint(QPainter *painter)
{
    if (m_display.empty())
        return;
    const QImage image = picture();
    // Drawn at half size: a picture of 1920 by 480 fills 960 by 240.
    painter->drawImage(QRect(0, 0, m_display.cols / 2, m_display.rows / 2), image);
}

#define IMAGEPROC_SETTER(Type, Name, name, member) PROPERTY_RULE_SETTER(ImageProc, Type, Name, name, member)
IMAGEPROC_SETTER(const QString &, Folder, folder, m_folder)
IMAGEPROC_SETTER(const QString &, CollectionFolder, collectionFolder, m_collectionFolder)
IMAGEPROC_SETTER(int, Time, time, m_time)
IMAGEPROC_SETTER(double, DiffX, diffX, m_diffX)
IMAGEPROC_SETTER(double, DiffY, diffY, m_diffY)
IMAGEPROC_SETTER(double, DiffA, diffA, m_diffA)
IMAGEPROC_SETTER(double, DiffQ, diffQ, m_diffQ)
IMAGEPROC_SETTER(bool, DiffR, diffR, m_diffR)
#undef IMAGEPROC_SETTER

void ImageProc::setHalting(bool v)
{
    // exchange returns the former value, so when two threads set the same value only one of them
    // signals the change.
    if (m_halting.exchange(v) != v)
        emit haltingChanged();
}

// m_problem has no lock, so the collection task queues this call to the item's thread instead of
// making it directly.
void ImageProc::setProblem(const QString &v)
{
    if (m_problem == v)
        return;
    m_problem = v;
    emit problemChanged();
}

void ImageProc::setRunning(bool v)
{
    if (m_running.exchange(v) != v)
        emit runningChanged();
}
