#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class WorkAreaMap;

// The map of the whole work area as the mapping window shows it, built from the centres
// of upper-camera frames taken over a grid of head positions. Each frame's centre is kept
// as a tile file in the current folder, so a later run replays the files and moves only
// for missing ones. The picture and its work belong to a WorkAreaMap (the program's one
// unless told otherwise): the element is cheap to make and to drop, and a scan or a file
// under way goes on without it.
class Mapper : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(int  xm     READ xm     CONSTANT)
    Q_PROPERTY(int  xp     READ xp     CONSTANT)
    Q_PROPERTY(int  ym     READ ym     CONSTANT)
    Q_PROPERTY(int  yp     READ yp     CONSTANT)
    Q_PROPERTY(int  zeziz  READ zeziz  WRITE setZeziz  NOTIFY zezizChanged)
    Q_PROPERTY(bool isBusy READ isBusy                 NOTIFY isBusyChanged)
    Q_PROPERTY(Task task   READ task                   NOTIFY taskChanged)
    Q_PROPERTY(bool hasMap READ hasMap                 NOTIFY hasMapChanged)
    // clang-format on

public:
    // What keeps the map busy: the scan, or the map's file being written or read.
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
    // The size of the map of the whole work area, margins included.
    static QSize workAreaSize();

    // Shows the program's map.
    explicit Mapper(QQuickItem *parent = nullptr);
    // Shows map, which stays the caller's.
    explicit Mapper(WorkAreaMap *map, QQuickItem *parent = nullptr);
    ~Mapper() override;

    WorkAreaMap *map() const;
    int xm() const { return xmMm; }
    int xp() const { return xpMm; }
    int ym() const { return ymMm; }
    int yp() const { return ypMm; }
    int zeziz() const;
    void setZeziz(int zeziz);
    bool isBusy() const;
    Task task() const;
    bool hasMap() const;

    void paint(QPainter *painter) override;

    // The map without copying it: its size (0 x 0 for none) and one grey value (-1
    // outside).
    QSize mapSize() const;
    int mapPixel(QPoint at) const;

    // The map's work (WorkAreaMap): each returns at once.
    Q_INVOKABLE void genUi();
    Q_INVOKABLE void saveUi(const QString &fn, const QString &folder = QString());
    Q_INVOKABLE void loadUi(const QString &fn, const QString &folder = QString());
    // Where the file dialogs open, a folder that exists (WorkAreaMap::filesFolder).
    Q_INVOKABLE QUrl filesFolder() const;

signals:
    void zezizChanged();
    void isBusyChanged();
    void taskChanged();
    void hasMapChanged();

private:
    QPointer<WorkAreaMap> m_map;
};
