/*
 * Keeps a fixed array of scenes with one index marking the current one, and routes camera,
 * settings and template teaching through that index. A switch to a scene with another camera or
 * trigger mode stops and disconnects the old camera, blanks the frame, moves the index, then
 * connects and starts the new one. Scene setters compare first, then store and announce by
 * signals; teaching cuts a window from the stored frame and hands it to the scene as its template.
 * The frame sits behind a read-write lock, and changes to the live picture are gathered into one
 * queued signal. Saving and loading turn the scene array into JSON and back by position.
 */
#include "XImage.h"

#include "Camera.h"
#include "Cv.h"

#include "core/ObjectRegistry.h"
#include "core/XRay.h"

#include <QBuffer>
#include <QThread>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace {

// The placeholder between two cameras: no frame of the old one may be matched in the
// new scene.
QImage switchPlaceholder()
{
    QImage image(1024, 1024, QImage::Format_Grayscale8);
    image.fill(QColor(100, 100, 100));
    return image;
}

QString templToBase64(const QImage &templ)
{
    // A scene without a template is stored as empty text, which templFromBase64 turns back into a
    // null image, so "nothing taught" survives a save and a load.
    if (templ.isNull())
        return QString();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPG is lossy, so a template read back can differ by a few grey levels from the one that was
    // taught.
    if (!templ.save(&buffer, "JPG"))
        return QString();
    return QString::fromLatin1(bytes.toBase64());
}

QImage templFromBase64(const QString &text)
{
    QImage image;
    // Text that does not decode to a JPG leaves the image null, the same result as empty text.
    if (!text.isEmpty())
        image.loadFromData(QByteArray::fromBase64(text.toLatin1()), "JPG");
    return image;
}

// A JSON number that is a finite value, else 0: a scale or size from a file never
// reaches a division or an allocation as NaN or infinity.
double finiteOrZero(const QJsonValue &value)
{
    const double v = value.toDouble(0.0);
    return std::isfinite(v) ? v : 0.0;
}

// The spread of a picture's grey levels (0 to 255). A mark worth matching stands out from
// its ground by tens of levels; camera noise over a blank region stays within one or two.
double greySpread(const QImage &picture)
{
    const QImage grey = Cv::toGray8(picture);
    // Widened before multiplying, so the pixel count of a very large picture cannot overflow an
    // int.
    const qint64 count = qint64(grey.width()) * grey.height();
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    double squares = 0.0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            sum += line[x];
            squares += double(line[x]) * line[x];
        }
    }
    const double mean = sum / double(count);
    // The standard deviation, as the root of the mean square minus the squared mean. Half the
    // pixels at 100 and half at 104 give 10408 - 10404 = 4, so a spread of 2. Rounding can push
    // the difference for a flat picture just below zero; without the clamp the root would be NaN,
    // which compares false with any minimum and would let a blank template through.
    return std::sqrt(std::max(0.0, squares / double(count) - mean * mean));
}

// Below this spread a taught CPK mark holds no contrast: the correlation matcher finds a
// template of one grey level everywhere with a perfect score, so every frame, with the
// mark or without it, would give a sample at the corner of the search.
constexpr double cpkMarkSpreadMin = 2.0;

int wholeOrZero(const QJsonValue &value)
{
    // The default is deliberately not whole, so a missing or non-numeric value fails the test
    // below and ends as 0. 200 gives 200, while 150.5 gives 0 and is not rounded.
    const double v = value.toDouble(0.5);
    // The size limit keeps the conversion to int within range.
    if (!std::isfinite(v) || v != std::floor(v) || std::abs(v) > 1e9)
        return 0;
    return int(v);
}

} // namespace

XImage::XImage(Camera *upper, Camera *lower, const QList<Cv *> &matchers, QObject *parent)
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading),
      m_emptiness(tr("<Socket Empty V/Check Result>"))
{
    // The base constructor takes no parent, so it is set here.
    setParent(parent);
    // A grey frame is in place from the start, so a copy taken before the first camera frame still
    // has pixels.
    m_frame = QImage(1024, 1024, QImage::Format_RGB888);
    m_frame.fill(Qt::gray);
    // No result before the first match: the live image says so rather than showing the
    // grey start frame as if it had been matched.

    struct Row {
        Camera *camera;
        bool isHard;
    };
    // Which camera looks at each scene, in scene order; only the on-the-fly passes fire
    // the camera from the card.
    const Row rows[Snrr::SNR_LAST] = {
        {nullptr, false}, {upper, false}, {upper, false}, {upper, false}, {lower, false}, {upper, false},
        {upper, false},   {upper, false}, {upper, false}, {lower, false}, {upper, false}, {upper, false},
        {lower, true},    {lower, true},  {upper, false}, {upper, false}, {upper, false},
    };
    for (qint32 i = 0; i < Snrr::SNR_LAST; ++i) {
        const bool none = i == Snrr::SNR_NONE;
        // Scenes 1 to 13 each have the matcher of their name; the rest match nothing.
        Cv *cv = (i >= 1 && i <= 13) ? matchers.value(i - 1, nullptr) : nullptr;
        // The array index equals the scene number; snr() and the table above depend on that.
        // Matchers are shifted by one, so scene 13 takes entry 12, and a list that is too short
        // gives a null matcher.
        m_snrs[size_t(i)] = std::make_unique<Snr>(
            Snrr::SNR(i), cv, none ? 33.0 : 44.0, QImage(), QSizeF(10, 10), 40.0, QSizeF(1, 1),
            none ? QSize(100, 100) : QSize(200, 200), rows[i].camera, rows[i].isHard);
    }
    // The emitting thread waits until the hub's thread has finished the switch. Emitting this
    // signal on the hub's own thread would deadlock, which is why onNewSnr checks the thread
    // first.
    connect(this, &XImage::newSnr, this, &XImage::onNewSnr, Qt::BlockingQueuedConnection);
    // What the live image is drawn with; these may change on any thread.
    for (const auto changed : {&XImage::zoomChanged, &XImage::ppmmChanged, &XImage::outerChanged,
                               &XImage::realTimeChanged, &XImage::snrNameChanged})
        connect(this, changed, this, &XImage::_markLive, Qt::DirectConnection);
}

XImage::~XImage() = default;

// Both the entry point and the slot of newSnr. Called off the hub's thread, it emits the signal,
// which runs this same function again on the hub's thread, where it takes the other branch and
// switches. The hub's event loop must be running, or the caller waits forever.
void XImage::onNewSnr(Snrr::SNR snr)
{
    if (QThread::currentThread() == thread())
        setSnrName(snr);
    else
        emit newSnr(snr);
}

// The commands sent to a camera block until its thread has handled them, so a call from that
// thread would wait for itself.
void XImage::setSnrName(Snrr::SNR snr)
{
    const qint32 current = m_snrName.load();
    qCDebug(lcX).noquote() << QStringLiteral("%1 -> %2").arg(current).arg(qint32(snr));
    // Checked before any lookup, because snr() indexes the array without a range check.
    if (snr < Snrr::SNR_NONE || snr >= Snrr::SNR_LAST) {
        qCCritical(lcX).noquote() << QStringLiteral("bad snr %1").arg(qint32(snr));
        return;
    }
    if (snr == current)
        return;
    // The parameter hides the member function of the same name, hence the explicit this.
    const Snr *from = this->snr(current);
    const Snr *to = this->snr(snr);
    // Only the on-the-fly scenes trigger the camera from the card.
    if (to->isHard())
        m_passSnr.store(snr);
    // With the same camera and trigger mode only the index moves and the camera keeps running, as
    // from scene 12 to 13. Scene 9 to 12 takes the long way: both use the lower camera, but only
    // 12 is triggered from the card.
    if (from->camera() == to->camera() && from->isHard() == to->isHard()) {
        qCInfo(lcX).noquote() << QStringLiteral("%1 -> %2").arg(current).arg(qint32(snr));
        m_snrName.store(snr);
        _emitSceneValues();
        return;
    }
    // Sent while the old camera is still connected. Being blocking, both commands have been
    // carried out before the connections are cut.
    emit cameraStop();
    emit lightOn(false);
    // Must come before the index changes, since _detachCamera finds its camera through the current
    // scene and would otherwise cut the new one.
    _detachCamera();
    _setFrame(switchPlaceholder());
    m_snrName.store(snr);
    // Needs the new index for the same reason, and must precede the signals below, or the new
    // camera would miss them.
    _attachCamera();
    // Also sends the scene's exposure time, so the camera has it before it is started.
    _emitSceneValues();
    emit cameraStart(to->isHard());
    emit lightOn(true);
}

void XImage::_emitSceneValues()
{
    emit snrNameChanged();
    emit exTimeChanged();
    emit ppmmChanged();
    emit innerChanged();
    emit sizeChanged();
    emit outerChanged();
    // Unlike the notifications above, this one is also a command to the attached camera, which
    // must use the new scene's exposure.
    emit exTimeUpdated(currentSnr()->exTime());
    emit newTempl(currentSnr()->templ());
}

void XImage::_detachCamera()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_cameraMutex);
    if (Camera *camera = currentSnr()->camera()) {
        // Cuts both directions: frames coming in and commands going out. If the second were left,
        // the old camera would still obey the start and light signals meant for the new one.
        disconnect(camera, nullptr, this, nullptr);
        disconnect(this, nullptr, camera, nullptr);
    }
}

void XImage::_attachCamera()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_cameraMutex);
    Camera *camera = currentSnr()->camera();
    if (!camera)
        return;
    // Frames are queued, so the camera's thread never waits for the hub, while commands block
    // until carried out. Attaching twice without a detach would deliver each frame twice.
    connect(camera, &Camera::newFrameWithId, this, &XImage::onNewFrameWithId, Qt::QueuedConnection);
    connect(camera, &Camera::newFrame, this, &XImage::onNewFrame, Qt::QueuedConnection);
    connect(this, &XImage::exTimeUpdated, camera, &Camera::onExTimeUpdated, Qt::BlockingQueuedConnection);
    connect(this, &XImage::lightOn, camera, &Camera::onLightOn, Qt::BlockingQueuedConnection);
    connect(this, &XImage::cameraStart, camera, &Camera::onCameraStart, Qt::BlockingQueuedConnection);
    connect(this, &XImage::cameraStop, camera, &Camera::onCameraStop, Qt::BlockingQueuedConnection);
}

void XImage::_setFrame(const QImage &image)
{
    {
        // The lock ends with this block, so the change is announced without holding it.
        QWriteLocker lock(&m_frameLock);
        // A camera looking at a still scene delivers the same picture again and again.
        if (image == m_frame)
            return;
        m_frame = image;
    }
    // In real time the live image shows the last match result, so a new frame does not alter it.
    if (!realTime())
        _markLive();
}

// The first change posts one call to the hub's thread, and later ones only raise the serial until
// it runs. Three changes in quick succession raise the serial by three but emit liveChanged once.
void XImage::_markLive()
{
    // Raised before the flag is tested, so an announcement already on its way will show the new
    // number.
    m_liveSerial.fetch_add(1);
    if (m_livePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal goes out, so a change made while the receivers run posts a
            // new announcement and is not lost.
            m_livePending.store(false);
            emit liveChanged();
        },
        Qt::QueuedConnection);
}

QImage XImage::currentFrame() const
{
    QReadLocker lock(&m_frameLock);
    // A deep copy made under the lock, so the caller's picture shares no pixels with the stored
    // frame.
    return m_frame.copy();
}

void XImage::setEmptiness(const QString &text)
{
    if (text == m_emptiness)
        return;
    m_emptiness = text;
    emit emptinessChanged();
}

void XImage::setNoImage(bool on)
{
    // The exchange returns the old value, so two threads setting the same value at once cause one
    // signal, not two.
    if (m_noImage.exchange(on) != on)
        emit noImageChanged();
}

// The comparison is relative: 100 and 100.00000000001 count as equal and are ignored, but 0 equals
// only an exact 0, so any tiny step away from it is stored and announced.
#define XIMAGE_DOUBLE_SETTER(Name, name, member)                                                             \
    void XImage::set##Name(double v)                                                                         \
    {                                                                                                        \
        if (qFuzzyCompare(member, v))                                                                        \
            return;                                                                                          \
        member = v;                                                                                          \
        emit name##Changed();                                                                                \
    }
XIMAGE_DOUBLE_SETTER(DiffX, diffX, m_diffX)
XIMAGE_DOUBLE_SETTER(DiffY, diffY, m_diffY)
XIMAGE_DOUBLE_SETTER(DiffA, diffA, m_diffA)
XIMAGE_DOUBLE_SETTER(DiffQ, diffQ, m_diffQ)
XIMAGE_DOUBLE_SETTER(Zoom, zoom, m_zoom)
#undef XIMAGE_DOUBLE_SETTER

void XImage::setDiffR(bool v)
{
    if (m_diffR == v)
        return;
    m_diffR = v;
    emit diffRChanged();
}

void XImage::setRealTime(bool on)
{
    if (m_realTime.exchange(on) != on)
        emit realTimeChanged();
}

// Runs the change on the current scene and, when that is the footprint scene, on both on-the-fly
// scenes too. It works one way: a change made in an on-the-fly scene stays there.
template <typename F> void XImage::_forGroup(F &&apply)
{
    apply(*currentSnr());
    if (snrName() == Snrr::SNR_FOOTPRINT) {
        apply(*snr(Snrr::SNR_ONTHEFLY));
        apply(*snr(Snrr::SNR_ONTHEFLYR));
    }
}

void XImage::setExTime(double t)
{
    ENTRY_TRACE();
    Snr *scene = currentSnr();
    if (qFuzzyCompare(scene->exTime(), t))
        return;
    _forGroup([t](Snr &s) { s.setExTime(t); });
    // Waits for the attached camera's thread to take the new time; a scene without a camera has no
    // receiver for it there.
    emit exTimeUpdated(scene->exTime());
    emit exTimeChanged();
    emit snapshotChanged();
    qCInfo(lcX).noquote() << QStringLiteral("%1 %2 newExTime %3")
                                 .arg(qint32(scene->snrName()))
                                 .arg(scene->camera() ? scene->camera()->id() : QString())
                                 .arg(t);
}

void XImage::setPpmm(double p)
{
    qCInfo(lcX).noquote() << QStringLiteral("newPpmm %1").arg(p);
    if (qFuzzyCompare(currentSnr()->ppmm(), p))
        return;
    _forGroup([p](Snr &s) { s.setPpmm(p); });
    emit ppmmChanged();
    emit snapshotChanged();
}

// Applies to the current scene alone, without _forGroup, so the on-the-fly scenes keep their own
// windows when the footprint's changes.
void XImage::setOuter(QSizeF outer)
{
    qCInfo(lcX).noquote()
        << QStringLiteral("newOuter size (%1, %2)").arg(qRound(outer.width())).arg(qRound(outer.height()));
    if (currentSnr()->outer() == outer)
        return;
    currentSnr()->setOuter(outer);
    emit outerChanged();
    emit snapshotChanged();
}

void XImage::setInner(QSizeF inner)
{
    if (currentSnr()->inner() == inner)
        return;
    currentSnr()->setInner(inner);
    emit innerChanged();
    emit snapshotChanged();
}

void XImage::setSize(QSize size)
{
    if (currentSnr()->size() == size)
        return;
    currentSnr()->setSize(size);
    emit sizeChanged();
    emit snapshotChanged();
}

void XImage::setTempl(const QImage &image)
{
    qCInfo(lcX).noquote() << QStringLiteral("newTempl size (%1, %2)").arg(image.width()).arg(image.height());
    // Compares the pixels, so teaching an identical picture again sends no signals.
    if (currentSnr()->templ() == image)
        return;
    currentSnr()->setTempl(image);
    emit templChanged();
    emit snapshotChanged();
    emit newTempl(currentSnr()->templ());
}

void XImage::train()
{
    teach();
}

QString XImage::teach()
{
    const Snr *scene = currentSnr();
    const double s = scene->ppmm();
    const QSizeF o = scene->outer();
    // The window in pixels is the scale times the outer size: 44 times 10 gives 440. In a 1024
    // pixel frame its left edge then lies at 512 - 220 = 292.
    const double w = s * o.width();
    const double h = s * o.height();
    // A scale or window from a file that is no number or absurd teaches nothing.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 1e5 || h > 1e5) {
        qCCritical(lcX) << "train: no window for ppmm" << s << "outer" << o;
        return QStringLiteral("No template taught: the scene's scale or window is not a usable size.");
    }
    const QSize size(qRound(w), qRound(h));
    // One private copy serves the whole teaching, so frames arriving meanwhile cannot change the
    // window being cut.
    const QImage copy = currentFrame();
    // Where the matchers expect it: they put the frame's centre at width div 2 and the
    // template's at its width div 2 (QRect::center() would put odd sizes a pixel off).
    const QRect rect(QPoint(copy.width() / 2 - size.width() / 2, copy.height() / 2 - size.height() / 2),
                     size);
    // Pixels outside the frame come out 0.
    const QImage cut = copy.copy(rect);
    // Tested before anything is stored, so a refusal leaves the scene and its matcher as they
    // were.
    if (snrName() == Snrr::SNR_CPKMARK) {
        const double spread = greySpread(cut);
        if (spread < cpkMarkSpreadMin) {
            const Ex ex = exMake(Exx::EX_VISION,
                                 tr("The CPK mark was not taught: the window shows no contrast (one grey "
                                    "level). Put the mark into the window and teach again; the mark taught "
                                    "before stays."),
                                 {{QStringLiteral("spread"), spread}}, __FILE__, __LINE__);
            if (XRay *xray = objectRegistry.xray)
                xray->onErrorFound(ex);
            else
                qCCritical(lcX) << ex;
            return ex.brief();
        }
    }
    setTempl(cut);
    if (snrName() == Snrr::SNR_FOOTPRINT) {
        // setTempl reaches the current scene only, so the on-the-fly scenes and their matchers are
        // given the same picture directly.
        for (const Snrr::SNR group : {Snrr::SNR_ONTHEFLY, Snrr::SNR_ONTHEFLYR}) {
            snr(group)->setTempl(cut);
            if (Cv *cv = snr(group)->cv())
                cv->setTemplate(cut);
        }
    }
    return {};
}

int XImage::hardReset()
{
    // Writes straight to the scenes, past the setters, so the change signals have to be sent by
    // hand afterwards.
    for (auto &scene : m_snrs) {
        scene->setExTime(40);
        scene->setPpmm(44);
        scene->setOuter(QSizeF(10, 10));
        scene->setTempl(QImage());
    }
    emit ppmmChanged();
    emit innerChanged();
    emit sizeChanged();
    emit outerChanged();
    emit zoomChanged();
    emit templChanged();
    emit realTimeChanged();
    emit diffXChanged();
    emit diffYChanged();
    emit diffAChanged();
    emit diffQChanged();
    emit diffRChanged();
    emit exTimeChanged();
    emit snrNameChanged();
    emit emptinessChanged();
    emit noImageChanged();
    return 0;
}

void XImage::ioStore(QJsonObject &json) const
{
    // Order is part of the format: ioLoad assigns entries by their position and does not look at
    // the stored scene number.
    QJsonArray snrs;
    for (const auto &scene : m_snrs) {
        snrs.append(QJsonObject{
            {QStringLiteral("snrName"), qint32(scene->snrName())},
            {QStringLiteral("exTime"), scene->exTime()},
            {QStringLiteral("isHard"), scene->isHard()},
            {QStringLiteral("ppmm"), scene->ppmm()},
            {QStringLiteral("size"), QJsonArray{scene->size().width(), scene->size().height()}},
            {QStringLiteral("inner"), QJsonArray{scene->inner().width(), scene->inner().height()}},
            {QStringLiteral("outer"), QJsonArray{scene->outer().width(), scene->outer().height()}},
            {QStringLiteral("templ"), templToBase64(scene->templ())},
        });
    }
    json.insert(QStringLiteral("snrs"), snrs);
}

// Writes to the scenes directly and emits no change signals itself. Without the "snrs" key nothing
// is touched.
void XImage::ioLoad(const QJsonObject &json)
{
    if (!json.contains(QStringLiteral("snrs")))
        return;
    const QJsonArray snrs = json.value(QStringLiteral("snrs")).toArray();
    // Bounded by both lengths: a list of five entries sets scenes 0 to 4 and leaves the others
    // alone, and surplus entries are ignored.
    for (qint32 i = 0; i < Snrr::SNR_LAST && i < snrs.size(); ++i) {
        const QJsonObject o = snrs.at(i).toObject();
        Snr &scene = *snr(i);
        // A section from a client may carry a few keys only; the rest stays as it is.
        if (o.contains(QStringLiteral("exTime")))
            scene.setExTime(finiteOrZero(o.value(QStringLiteral("exTime"))));
        if (o.contains(QStringLiteral("ppmm")))
            scene.setPpmm(finiteOrZero(o.value(QStringLiteral("ppmm"))));
        if (o.contains(QStringLiteral("templ"))) {
            // A key with empty or unreadable text clears the template, whereas a missing key keeps
            // it. The matcher holds a template of its own, so it is given the same picture.
            const QImage templ = templFromBase64(o.value(QStringLiteral("templ")).toString());
            scene.setTempl(templ);
            if (Cv *cv = scene.cv())
                cv->setTemplate(templ);
        }
        if (const QJsonValue outer = o.value(QStringLiteral("outer")); outer.isArray()) {
            const QJsonArray a = outer.toArray();
            // A missing element reads as 0, so [10] becomes 10 by 0, a window that teach() then
            // refuses.
            scene.setOuter(QSizeF(finiteOrZero(a.at(0)), finiteOrZero(a.at(1))));
        }
        if (const QJsonValue size = o.value(QStringLiteral("size")); size.isArray()) {
            const QJsonArray a = size.toArray();
            // Only whole numbers count here, so [200, 150.5] becomes 200 by 0.
            scene.setSize(QSize(wholeOrZero(a.at(0)), wholeOrZero(a.at(1))));
        }
    }
}
