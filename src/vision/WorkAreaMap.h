#pragma once

#include "Mapper.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QPainter;

// The picture of the work area and the work on it: the scan that fills it tile by tile,
// and its file written or read. Over half a gigabyte, so there is no picture until a
// scan or a read needs one, it is made on the thread doing that work, and the program
// keeps one (shared()) whatever shows it: a map element that comes and goes with its
// window only looks at it.
class WorkAreaMap : public QObject {
    Q_OBJECT

public:
    explicit WorkAreaMap(QObject *parent = nullptr);
    // Ends a scan between two tiles and waits for it and for a file being written or read.
    ~WorkAreaMap() override;

    // The program's map, made at the first call (on the interface thread) and kept as long
    // as the application object.
    static WorkAreaMap *shared();
    // Pictures made so far by every map of the process: a blank work-area map or a file
    // read.
    static int pictures();
    // Where the map's file dialogs open: the pictures folder, made when missing, or the
    // working folder when it cannot be made.
    static QUrl filesFolder();

    int zeziz() const { return m_zeziz.load(); }
    void setZeziz(int zeziz);
    bool isBusy() const { return m_isBusy.load(); }
    Mapper::Task task() const { return m_task; }
    bool hasMap() const;

    // The map without copying it: its size (invalid for none) and one grey value (-1
    // outside).
    QSize mapSize() const;
    int mapPixel(QPoint at) const;
    // The whole map scaled into target; nothing without a map.
    void paint(QPainter *painter, const QRect &target) const;

    // The scan as a job of the any-job mode: refused, with a log line, while another mode
    // runs or the map is busy.
    void genUi();
    // fn is what a file dialog hands over, a file URL or a plain path, and folder the one
    // the dialog showed (localPathOf). Both return at once
    // and work on a thread of their own, busy until done; refused, with a log line, while
    // the map is busy. A map that cannot be written or read is reported with the cause.
    void saveUi(const QString &fn, const QString &folder = QString());
    void loadUi(const QString &fn, const QString &folder = QString());

signals:
    void zezizChanged();
    void isBusyChanged();
    void taskChanged();
    // A tile painted; from the scan's thread.
    void imageChanged();
    // The picture made, read or dropped; from the thread that did it.
    void hasMapChanged();

private:
    struct Run {
        std::atomic<bool> abort{false};
        QSemaphore done;
        // The camera is switched on before the first tile that is not on file.
        bool cameraOn = false;
    };

    // The scan. Ends between two tiles on a halt or stop request (EX_USER_HALT) and,
    // quietly, once the map goes.
    void _gen(Run &run);
    // A blank map of the work area in place of a missing one or of a picture of another
    // size (a file read); made outside the lock, so the item keeps drawing meanwhile.
    void _ensureWorkAreaMap();
    void _setImage(QImage image);
    // The cached tile file, else a capture at camera (saved as the cache); null when the
    // run was ended meanwhile.
    QImage _tile(int i, int j, QPointF camera, Run &run);
    void _paintTile(const QImage &tile, int zeziz, QPoint at, int side);
    // Marks the map busy with task and runs work on a thread of its own; done follows on
    // the map's thread. False when busy already.
    bool _startFileTask(Mapper::Task task, std::function<void()> work, std::function<void()> done);
    void _setTask(Mapper::Task task);
    void _setIsBusy(bool busy);
    // The read of a map file into image, within the size of the work area's map; empty,
    // or why the file gave no map.
    static QString _readMap(const QString &path, QImage &image);

    QImage m_image;
    // One painter at a time on the map: the scan's tiles, the item, save and load.
    mutable QMutex m_imageMutex;
    std::atomic<int> m_zeziz{512};
    std::atomic<bool> m_isBusy{false};
    Mapper::Task m_task = Mapper::Idle;
    // The work going on, if any; the map waits for it before it goes.
    std::shared_ptr<Run> m_run;
};
