#pragma once

#include "CvJob.h"
#include "core/Ex.h"
#include "core/VisionHub.h"
#include "vision/Snr.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QQuickImageProvider>
#include <QReadWriteLock>
#include <QSemaphore>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Camera;
class Cv;
class Socket;
struct socket_job;

// The frame calculation of the soft-triggered scenes: one at a time, and a frame that
// finds it busy is skipped. The on-the-fly measurements do not take it: the four of a
// pass match at once.
extern QMutex calcMutex;

// The vision hub: owns the seventeen scenes and knows the current one, attaches its
// camera, keeps the latest frame and match result, matches on request, teaches templates,
// measures carried parts on the fly and keeps their errors for the run. The user
// interface shows its frames through it as the image provider "x".
class XImage : public QQuickImageProvider, public VisionHub {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(QString   emptiness READ emptiness WRITE setEmptiness  NOTIFY emptinessChanged)
    Q_PROPERTY(bool      noImage   READ noImage   WRITE setNoImage    NOTIFY noImageChanged)
    Q_PROPERTY(double    diffX     READ diffX     WRITE setDiffX      NOTIFY diffXChanged)
    Q_PROPERTY(double    diffY     READ diffY     WRITE setDiffY      NOTIFY diffYChanged)
    Q_PROPERTY(double    diffA     READ diffA     WRITE setDiffA      NOTIFY diffAChanged)
    Q_PROPERTY(double    diffQ     READ diffQ     WRITE setDiffQ      NOTIFY diffQChanged)
    Q_PROPERTY(bool      diffR     READ diffR     WRITE setDiffR      NOTIFY diffRChanged)
    Q_PROPERTY(double    exTime    READ exTime    WRITE setExTime     NOTIFY exTimeChanged)
    Q_PROPERTY(Snrr::SNR snrName   READ snrName   WRITE setSnrName    NOTIFY snrNameChanged)
    Q_PROPERTY(double    ppmm      READ ppmm      WRITE setPpmm       NOTIFY ppmmChanged)
    Q_PROPERTY(QSizeF    inner     READ inner     WRITE setInner      NOTIFY innerChanged)
    Q_PROPERTY(QSize     size      READ size      WRITE setSize       NOTIFY sizeChanged)
    Q_PROPERTY(QSizeF    outer     READ outer     WRITE setOuter      NOTIFY outerChanged)
    Q_PROPERTY(double    zoom      READ zoom      WRITE setZoom       NOTIFY zoomChanged)
    Q_PROPERTY(QImage    templ     READ templ     WRITE setTempl      NOTIFY templChanged)
    Q_PROPERTY(bool      realTime  READ realTime  WRITE setRealTime   NOTIFY realTimeChanged)
    Q_PROPERTY(int       liveSerial READ liveSerial                   NOTIFY liveChanged)
    // clang-format on
    Q_MOC_INCLUDE("device/Socket.h")

public:
    // matchers: the scenes' matchers in scene order from scene 1; scenes beyond the list
    // have none. Cameras and matchers stay the caller's.
    explicit XImage(Camera *upper = nullptr, Camera *lower = nullptr, const QList<Cv *> &matchers = {},
                    QObject *parent = nullptr);
    ~XImage() override;

    // No range check: callers pass 0 to 16.
    Snr *snr(int index) const { return m_snrs[size_t(index)].get(); }
    Snr *currentSnr() const { return snr(m_snrName.load()); }
    // The on-the-fly scene whose triggered frames arrive: the last one made current.
    Snrr::SNR passSnr() const { return Snrr::SNR(m_passSnr.load()); }

    // The socket placing ignores corrections whose |x| + |y| exceeds this, so an
    // on-the-fly measurement looks for the part within it each way first.
    static constexpr double correctionLimitMm = 3.0;
    // That reach in pixels at a scale, with a margin; -1 (the whole frame) for a scale
    // that is no usable number.
    static int measurementReach(double ppmm);

    // Scene switch; callable from any thread but a camera's.
    void setSnrName(Snrr::SNR snr) override;
    Snrr::SNR snrName() const override { return Snrr::SNR(m_snrName.load()); }
    Q_INVOKABLE void snrUi(Snrr::SNR snr) { setSnrName(snr); }

    // Matches the current frame with the current scene's template on the caller's thread;
    // the matcher's exceptions pass through.
    Ack calc(qint64 parcelId, qint64 nozzleId) override;
    Q_INVOKABLE void calcUi();
    CvJob _calcS_(qint64 parcelId, qint64 nozzleId);
    Ack _calcW_(CvJob &job);
    // Teaches the current scene's template: the window of its outer size around the
    // frame's centre. The footprint scene's template also serves both on-the-fly scenes.
    Q_INVOKABLE void train();
    // train, and why nothing was taught (also given to the error list or the log), empty
    // when the template was taught.
    QString teach();
    QImage currentFrame() const;

    // The live image of the user interface: the frame (or with realTime the last result)
    // cut to the zoom and scaled to the requested size, with a millimetre crosshair and
    // the teaching window drawn over it. Made on the engine's image-reading thread, and
    // only once for each liveSerial and size however often it is asked for.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
    // Changes (on the hub's thread) whenever the live image would look different: a frame
    // that differs from the last, a result in real time, a new zoom, scale, teaching window
    // or scene. A view asks for the image anew only then.
    int liveSerial() const { return m_liveSerial.load(); }
    // Live images made so far.
    int liveConversions() const { return m_liveConversions.load(); }
    // The vision log: the match's three images in a folder of their own under the
    // library's "cv" folder. A folder that cannot be made throws
    // std::filesystem::filesystem_error.
    void logCv(const QImage &templ, const QImage &target, const QImage &result);

    QString emptiness() const { return m_emptiness; }
    void setEmptiness(const QString &text);
    bool noImage() const { return m_noImage.load(); }
    void setNoImage(bool on);
    double diffX() const { return m_diffX; }
    void setDiffX(double v);
    double diffY() const { return m_diffY; }
    void setDiffY(double v);
    double diffA() const { return m_diffA; }
    void setDiffA(double v);
    double diffQ() const { return m_diffQ; }
    void setDiffQ(double v);
    bool diffR() const { return m_diffR; }
    void setDiffR(bool v);
    double exTime() const { return currentSnr()->exTime(); }
    void setExTime(double t);
    double ppmm() const override { return currentSnr()->ppmm(); }
    void setPpmm(double p);
    QSizeF inner() const { return currentSnr()->inner(); }
    void setInner(QSizeF inner);
    QSize size() const { return currentSnr()->size(); }
    void setSize(QSize size);
    QSizeF outer() const { return currentSnr()->outer(); }
    void setOuter(QSizeF outer);
    double zoom() const { return m_zoom.load(); }
    void setZoom(double zoom);
    QImage templ() const { return currentSnr()->templ(); }
    void setTempl(const QImage &image);
    bool realTime() const { return m_realTime.load(); }
    void setRealTime(bool on);

    // On-the-fly measurement: the parcel each nozzle carries in the coming pass (0 or
    // below: none). Written by the run before the pass, read by the frame slot.
    void setNozzleParcels(int n0, int n1, int n2, int n3);
    // Measures one carried parcel against the given triggered frame with the template
    // and matcher of the scene it was taken in; runs on a pool thread. A null frame gives
    // the parcel a failed result carrying the error. Without a scene, the pass scene's
    // as it is now.
    void _realtimeCalcWithId(qint64 parcelId, qint64 nozzleId, const QImage &frame, const SceneShot &scene);
    void _realtimeCalcWithId(qint64 parcelId, qint64 nozzleId, const QImage &frame);
    // Queues one measurement on the pool, counted for ioWait from this call on.
    void startMeasurement(qint64 parcelId, qint64 nozzleId, const QImage &frame, const SceneShot &scene);
    void startMeasurement(qint64 parcelId, qint64 nozzleId, const QImage &frame);
    // Throws, on the caller's thread, the error kept from a failed measurement, once.
    void throwPendingError();
    bool hasPendingError() const;
    // Waits until no measurement runs. Gives up after the limit with a critical record
    // and returns -1; 0 otherwise.
    int ioWait();
    void setIoWaitLimit(int ms) { m_ioWaitLimitMs = ms; }
    int freeMeasurementSlots() const { return m_sema.available(); }

    // The operator's visual check that a socket is empty, run as a job of the
    // any-job mode; refused (and only logged) while another mode runs. The verdict
    // becomes the emptiness text.
    Q_INVOKABLE void vCheckSocketUi(Socket *socket);
    // Snapshots the socket and starts the decision on the pool.
    std::shared_ptr<socket_job> vCheckSocketStart(Socket *socket);
    // The decision, on a pool thread.
    void _vSocketCheck(std::shared_ptr<socket_job> job);
    // Until the job is decided; EX_USER_HALT on a halt request.
    void vCheckSocketWait(std::shared_ptr<socket_job> job);
    // Moves the camera over the socket and takes both snapshots of a fresh frame; the
    // job is made, not started. With showSteps the emptiness text follows the steps.
    std::shared_ptr<socket_job> _snapSocket(Socket *socket, bool showSteps);
    // Waits the camera's settle time, then for the first frame delivered after it, so a
    // snapshot never shows what the camera saw before a move. Not on the hub's thread,
    // which is the one that takes the frames in.
    void awaitFreshFrame();
    // The same with a settle time of the caller's own; false when cancel was set first.
    bool awaitFreshFrame(int settleMs, const std::atomic<bool> *cancel = nullptr);
    quint64 frameCount() const { return m_frameCount.load(); }
    void setFreshFrameLimit(int ms) { m_freshFrameLimitMs = ms; }

    // How the operator's check reaches the any-job mode, which lives above this layer:
    // the mode registers itself. 0 when the job was started, -1 when refused.
    using JobStarter = qint32 (*)(const std::function<void()> &job);
    static void setJobStarter(JobStarter starter);
    // Starts an operator's job in the any-job mode: the stop and halt requests are cleared
    // only once the job is accepted, so a refused start leaves those meant for the running
    // mode. 0 when started; -1 when refused (logged with what) or no mode is registered.
    static qint32 startJob(const char *what, const std::function<void()> &job);

    int hardReset();
    void ioSnapshotStore(QJsonObject &json) const { ioStore(json); }
    void ioSnapshotLoad(QJsonObject &json) { ioLoad(json); }
    void ioStore(QJsonObject &json) const;
    void ioLoad(const QJsonObject &json);

    Q_INVOKABLE void start(bool hard) { emit cameraStart(hard); }
    Q_INVOKABLE void stop() {}

signals:
    void newTempl(QImage image);
    void lightOn(bool on);
    void cameraStart(bool hard);
    void cameraStop();
    void ppmmChanged();
    void innerChanged();
    void sizeChanged();
    void outerChanged();
    void zoomChanged();
    void templChanged();
    void realTimeChanged();
    void diffXChanged();
    void diffYChanged();
    void diffAChanged();
    void diffQChanged();
    void diffRChanged();
    void exTimeChanged();
    void exTimeUpdated(double time);
    void snrNameChanged();
    void emptinessChanged();
    void newAckWithId(Ack ack, qint32 nozzleId);
    void noImageChanged();
    void newSnr(Snrr::SNR snr);
    void liveChanged();
    // A scene's exposure, scale, windows or template changed (not a switch of scenes):
    // what the prompt store of the snapshot watches.
    void snapshotChanged();

public slots:
    void onNewFrame(QImage image);
    void onNewFrameWithId(QImage image, qint32 nozzleId);
    void onImagingStarted() { start(true); }
    void onImagingFinished() {}
    void onNewSnr(Snrr::SNR snr);

private:
    // A match of the target with the scene's template and matcher; reach as Cv::calcNear.
    Ack _calcNow(const QImage &target, const SceneShot &scene, qint64 parcelId, qint64 nozzleId,
                 int reach = -1);
    void _record(const QImage &templ, const QImage &target, const QImage &result, const Ack &ack);
    void _detachCamera();
    void _attachCamera();
    void _emitSceneValues();
    // Copies a footprint-scene value to the two on-the-fly scenes.
    template <typename F> void _forGroup(F &&apply);
    // The pool-task report of a match that carries an error.
    void _reportRtError(const Ack &ack, bool clearRealTime);
    // Stores the frame; one equal to the stored one changes nothing the live image shows.
    void _setFrame(const QImage &image);
    // From any thread: a new liveSerial, announced once on the hub's thread however many
    // changes come before it gets there.
    void _markLive();
    // A camera's frame taken in: stored and counted.
    void _takeFrame(const QImage &image);

    QSemaphore m_sema{4};
    // Measurements started and not yet ended, whether they hold a permit or not.
    std::atomic<int> m_measuring{0};
    std::array<std::unique_ptr<Snr>, Snrr::SNR_LAST> m_snrs;
    std::optional<Ex> m_pendingError;
    mutable QMutex m_pendingErrorMutex;
    std::array<std::atomic<int>, 4> m_nozzleParcels{};
    std::atomic<bool> m_realTime{false};
    std::atomic<bool> m_noImage{true};
    QImage m_frame;
    QImage m_result;
    mutable QReadWriteLock m_frameLock;
    mutable QReadWriteLock m_resultLock;
    std::atomic<double> m_zoom{1.0};
    std::atomic<int> m_liveSerial{0};
    std::atomic<bool> m_livePending{false};
    std::atomic<int> m_liveConversions{0};
    // The last live image made, for the serial and size it was made for.
    QMutex m_liveMutex;
    QImage m_liveImage;
    int m_liveImageSerial = -1;
    QSize m_liveImageSize;
    std::atomic<qint32> m_snrName{Snrr::SNR_NONE};
    std::atomic<qint32> m_passSnr{Snrr::SNR_ONTHEFLYR};
    // The result image and the diffs of matches made at once are written one at a time.
    QMutex m_recordMutex;
    double m_diffX = 0.0;
    double m_diffY = 0.0;
    double m_diffA = 0.0;
    double m_diffQ = 0.0;
    bool m_diffR = false;
    QMutex m_cameraMutex;
    QString m_emptiness;
    int m_ioWaitLimitMs = 10000;
    // Camera frames taken in so far; the placeholder of a camera switch is no frame.
    std::atomic<quint64> m_frameCount{0};
    int m_freshFrameLimitMs = 5000;
};
