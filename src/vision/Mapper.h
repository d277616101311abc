#pragma once

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSemaphore>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>
#include <memory>

// One picture of the whole work area, built from the centres of upper-camera frames taken
// over a grid of head positions. Each frame's centre is kept as a tile file in the
// current folder, so a later run replays the files and moves only for missing ones.
class Mapper : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(int  xm     READ xm     CONSTANT)
    Q_PROPERTY(int  xp     READ xp     CONSTANT)
    Q_PROPERTY(int  ym     READ ym     CONSTANT)
    Q_PROPERTY(int  yp     READ yp     CONSTANT)
    Q_PROPERTY(int  zeziz  READ zeziz  WRITE setZeziz  NOTIFY zezizChanged)
    Q_PROPERTY(bool isBusy READ isBusy WRITE setIsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(Task task   READ task                   NOTIFY taskChanged)
    // clang-format on

public:
    // What keeps the item busy: the scan, or the map's file being written or read.
    enum Task { Idle, Mapping, Saving, Loading };
    Q_ENUM(Task)

    // The scanned area in machine millimetres and the two scales.
    static constexpr int xmMm = -25;
    static constexpr int xpMm = 830;
    static constexpr int ymMm = -52;
    static constexpr int ypMm = 447;
    static constexpr double mapScale = 32.0;    // map pixels per millimetre
    static constexpr double cameraScale = 26.0; // camera pixels per millimetre
    // The square taken from a frame's centre must fit a frame and make some progress.
    static constexpr int zezizMin = 1;
    static constexpr int zezizMax = 1024;

    // The grid a side of zeziz camera pixels gives: the last column and row index, the
    // step between camera positions in millimetres and the side of a tile on the map.
    struct Grid {
        int nx = 0;
        int ny = 0;
        double step = 0.0;
        int side = 0;
    };
    static Grid grid(int zeziz);
    // Where tile (i, j) is taken, in millimetres, and the map pixel it is centred on.
    static QPointF cameraAt(int i, int j, double step);
    static QPoint mapAt(QPointF camera);
    static QString tileName(int i, int j);

    explicit Mapper(QQuickItem *parent = nullptr);
    ~Mapper() override;

    int xm() const { return xmMm; }
    int xp() const { return xpMm; }
    int ym() const { return ymMm; }
    int yp() const { return ypMm; }
    int zeziz() const { return m_zeziz.load(); }
    void setZeziz(int zeziz);
    bool isBusy() const { return m_isBusy.load(); }
    void setIsBusy(bool busy);
    Task task() const { return m_task; }

    void paint(QPainter *painter) override;

    // The map without copying it: its size (0 x 0 for a null map) and one grey value
    // (-1 outside).
    QSize mapSize() const;
    int mapPixel(QPoint at) const;

    // Runs gen as a job of the any-job mode: refused, with a log line, while another mode
    // runs or a run of this map is going on.
    Q_INVOKABLE void genUi();
    // fn is what a file dialog hands over, a file URL or a plain path; a map that cannot
    // be written is reported.
    // Both return at once and work on a thread of their own (a map is over half a
    // gigabyte), busy until done; refused, with a log line, while the item is busy.
    Q_INVOKABLE void saveUi(const QString &fn);
    Q_INVOKABLE void loadUi(const QString &fn);

    // The scan. Ends between two tiles on a halt or stop request (EX_USER_HALT) and,
    // quietly, once the item goes.
    void gen();

signals:
    void zezizChanged();
    void isBusyChanged();
    void taskChanged();
    void imageChanged();

private:
    struct Run {
        std::atomic<bool> abort{false};
        QSemaphore done;
    };

    void _gen(Run &run);
    // The cached tile file, else a capture at camera (saved as the cache); null when the
    // run was ended meanwhile.
    QImage _tile(int i, int j, QPointF camera, Run &run);
    void _paintTile(const QImage &tile, int zeziz, QPoint at, int side);
    // Marks the item busy with task and runs work on a thread of its own; done follows on
    // the item's thread unless the item has gone by then. False when busy already.
    bool _startFileTask(Task task, std::function<void()> work, std::function<void()> done);
    void _setTask(Task task);
    // The read of a map file into image, within the size of the work area's map.
    static bool _readMap(const QString &path, QImage &image);

    QImage m_image;
    // One painter at a time on the map: the scan's tiles, the item, save and load.
    mutable QMutex m_imageMutex;
    std::atomic<int> m_zeziz{512};
    std::atomic<bool> m_isBusy{false};
    Task m_task = Idle;
    // The run going on, if any; the item waits for it before the map goes.
    std::shared_ptr<Run> m_run;
};
