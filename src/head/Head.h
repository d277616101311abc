#pragma once

#include "core/SpeedPattern.h"

#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QVector3D>
#include <QtQml/qqmlregistration.h>
#include <mutex>
#include <tuple>

class Adlink;
class Cell;
class Clamp;
class Nozzle;
class Socket;
Q_MOC_INCLUDE("media/Cell.h")
Q_MOC_INCLUDE("device/Socket.h")

// Held for the whole work of every head action the user interface starts; taken before
// the head mutex. The automatic runs never take it.
extern std::mutex motionMutex;

// The X/Y gantry carrying the upper camera and the four nozzles. A head position is
// where the upper camera looks, in millimetres of machine coordinates; every gantry move
// of the machine goes through here and runs one at a time under the head mutex.
class Head : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("No No No.")
    // clang-format off
    Q_PROPERTY(double    ordRefX    READ ordRefX    NOTIFY ordRefChanged)
    Q_PROPERTY(double    ordRefY    READ ordRefY    NOTIFY ordRefChanged)
    Q_PROPERTY(QPointF   ordRef     READ ordRef     WRITE setOrdRef     NOTIFY ordRefChanged)
    Q_PROPERTY(QPointF   nozzle0Off READ nozzle0Off WRITE setNozzle0Off NOTIFY nozzle0OffChanged)
    Q_PROPERTY(double    posX       READ posX       WRITE setPosX       NOTIFY posXChanged)
    Q_PROPERTY(double    posY       READ posY       WRITE setPosY       NOTIFY posYChanged)
    Q_PROPERTY(QVector3D limitsp    READ limitsp    CONSTANT)
    Q_PROPERTY(QVector3D limitsn    READ limitsn    CONSTANT)
    Q_PROPERTY(double    mileageX   READ mileageX   WRITE setMileageX   NOTIFY mileageXChanged FINAL)
    Q_PROPERTY(double    mileageY   READ mileageY   WRITE setMileageY   NOTIFY mileageYChanged FINAL)
    // clang-format on

public:
    explicit Head(QObject *parent = nullptr);

    double ordRefX() const { return m_ordRef.x(); }
    double ordRefY() const { return m_ordRef.y(); }
    QPointF ordRef() const { return m_ordRef; }
    void setOrdRef(QPointF ordRef);
    QPointF nozzle0Off() const { return m_nozzle0Off; }
    void setNozzle0Off(QPointF off);
    double posX() const { return m_posX; }
    void setPosX(double x);
    double posY() const { return m_posY; }
    void setPosY(double y);
    QVector3D limitsp() const { return m_limitsp; }
    QVector3D limitsn() const { return m_limitsn; }
    double mileageX() const { return m_mileageX; }
    void setMileageX(double mileage);
    double mileageY() const { return m_mileageY; }
    void setMileageY(double mileage);

    // Life cycle: factory geometry (the mileage stays), and the "head" section of the
    // snapshot and of the label files.
    void hardReset();
    void ioStore(QJsonObject &json) const;
    void ioSnapshotStore(QJsonObject &json) const { ioStore(json); }
    void ioLoad(const QJsonObject &json);
    void ioSnapshotLoad(const QJsonObject &json) { ioLoad(json); }

    // The X and Y profiles at the operator's speed level.
    std::tuple<SpeedPattern, SpeedPattern> spXY() const;
    // Where the head must stand for nozzle nozzleId to be over xy.
    QPointF nozzleXY(QPointF xy, int nozzleId) const;

    // The one gantry move: a linear X/Y move to the head position xy at ratio of the
    // speed level's profile, returning when both axes have stopped.
    int xyTo(QPointF xy, double ratio);
    Q_INVOKABLE int cameraTo(QPointF xy, double ratio = 1);
    Q_INVOKABLE int cameraCaliTo(QPointF xy, double ratio = 1);
    Q_INVOKABLE int cameraSafeTo(QPointF xy, double ratio = 1);
    Q_INVOKABLE int nozzleTo(QPointF xy, int nozzleId, double ratio = 1);
    Q_INVOKABLE int nozzleCaliTo(QPointF xy, int nozzleId, double ratio = 1);
    Q_INVOKABLE int nozzleSafeTo(QPointF xy, int nozzleId, double ratio = 1);
    // On-the-fly passes over the lower camera: the card fires one frame as X passes each
    // nozzle's ordX. The pass does not wait for the frames.
    Q_INVOKABLE int cameraToLeft(QPointF xy, double ratio = 1);
    Q_INVOKABLE int cameraToRight(QPointF xy, double ratio = 1);
    Q_INVOKABLE int nozzleToLeft(QPointF xy, int nozzleId, double ratio = 1);
    Q_INVOKABLE int nozzleToRight(QPointF xy, int nozzleId, double ratio = 1);
    // Jogs from the current command position.
    int xRelTo(double dx);
    int yRelTo(double dy);

    // Pick and place: the vertical part of the job only, the gantry already standing so
    // that each named nozzle is over its place. nozzleIds[i] goes to heights[i] (mm);
    // the picks append the nozzles that took no part to failed. Each returns
    // failed.size() and blocks until the nozzles are back at the top.
    int pickFromCells(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed);
    int pickFromSockets(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed);
    int placeToCells(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed);
    int placeToSockets(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed);
    // One place at its taught height; anything but 0 means the part was not taken.
    int pickFromCell(Cell *cell, int nozzleId);
    int pickFromSocket(Socket *socket, int nozzleId);
    int placeToCell(Cell *cell, int nozzleId);
    int placeToSocket(Socket *socket, int nozzleId);

    // Height teaching. The probes move over the place first and report by signal; the
    // underscore forms work where the gantry stands and return Z pulses. A taught
    // height goes to every place of its kind: all sockets, or the medium's taught cells.
    void autoHeightCell(Cell *cell, int nozzleId);
    void autoHeightSocket(Socket *socket, int nozzleId);
    qint32 _autoHeightCell(Cell *cell, int nozzleId);
    qint32 _autoHeightSocket(Socket *socket, int nozzleId);
    int _updateCellHeightRaw(Cell *cell, qint32 z);
    int _updateSocketHeightRaw(Socket *socket, qint32 z);
    // A measurement within [ordZ - above, ordZ + below] mm that stores nothing; mm.
    double _fastHeightCell(Cell *cell, int nozzleId, double above, double below);
    double _fastHeightSocket(Socket *socket, int nozzleId, double above, double below);
    double fastHeightCell(Cell *cell, int nozzleId, double above, double below);
    double fastHeightSocket(Socket *socket, int nozzleId, double above, double below);

    // Calibration. The storing forms run at once on the caller's thread; the centring
    // loops move the head until the vision hub sees the target centred, and store
    // nothing.
    Q_INVOKABLE void saveOrdRefUi();
    Q_INVOKABLE void saveNozzle0OffUi(int nozzleId);
    Q_INVOKABLE void saveNozzle0OffOnRingUi(int nozzleId);
    void saveNozzle0OffOnRing(int nozzleId);
    Q_INVOKABLE void saveNozzleOrdXUi(int nozzleId);
    Q_INVOKABLE void saveNozzleOrdXWithCvUi(int nozzleId);
    int saveOrdRefWithCv();
    int saveNozzle0OffOnRingWithCv();

    // Operator actions: each runs on the global pool under its worker id, holding
    // motionMutex for its whole work; failures go to the error sink.
    Q_INVOKABLE void cameraToUi(QPointF xy);
    Q_INVOKABLE void nozzleToUi(QPointF xy, int nozzleId);
    Q_INVOKABLE void homeUi();
    Q_INVOKABLE void maintenanceUi();
    Q_INVOKABLE void probeHomeUi();
    Q_INVOKABLE void safeProbeHomeUi();
    Q_INVOKABLE void safeProbeUZUi();
    Q_INVOKABLE void safeProbeXYUi();
    Q_INVOKABLE void detectPosesUi();
    Q_INVOKABLE void pickFromSocketUi(Socket *socket, int nozzleId);
    Q_INVOKABLE void placeToSocketUi(Socket *socket, int nozzleId);
    Q_INVOKABLE void pickFromCellUi(Cell *cell, int nozzleId);
    Q_INVOKABLE void placeToCellUi(Cell *cell, int nozzleId);
    Q_INVOKABLE void saveHeightCellUi(Cell *cell, int nozzleId);
    Q_INVOKABLE void autoHeightCellUi(Cell *cell, int nozzleId);
    Q_INVOKABLE void saveHeightSocketUi(Socket *socket, int nozzleId);
    Q_INVOKABLE void autoHeightSocketUi(Socket *socket, int nozzleId);
    Q_INVOKABLE void yRelToUi(double dy);
    Q_INVOKABLE void xRelToUi(double dx);
    Q_INVOKABLE void xToUi(double x);
    Q_INVOKABLE void yToUi(double y);
    Q_INVOKABLE void toRightUi();
    Q_INVOKABLE void toLeftUi();
    Q_INVOKABLE void saveOrdRefWithCvUi();
    Q_INVOKABLE void saveNozzle0OffOnRingWithCvUi(int nozzleId);
    Q_INVOKABLE void icToLowerCameraFromSocketUi(Socket *socket, int nozzleId);
    Q_INVOKABLE void icToLowerCameraUi(int nozzleId);
    // Twelve positions in mm: Z0..Z3 twice, then X, Y, X, Y.
    QList<double> detectPoses();

    // Worker ids of the operator actions.
    enum Worker {
        CameraToWorker = 401,
        NozzleToWorker = 402,
        HomeWorker = 403,
        MaintenanceWorker = 404,
        ProbeHomeWorker = 405,
        SafeProbeWorker = 406,
        DetectPosesWorker = 407,
        PickFromSocketWorker = 408,
        PlaceToSocketWorker = 409,
        PickFromCellWorker = 410,
        PlaceToCellWorker = 411,
        SaveHeightCellWorker = 412,
        AutoHeightCellWorker = 413,
        SaveHeightSocketWorker = 414,
        AutoHeightSocketWorker = 415,
        YRelToWorker = 416,
        XRelToWorker = 417,
        XToWorker = 418,
        YToWorker = 419,
        ToRightWorker = 420,
        ToLeftWorker = 421,
        SaveOrdRefWithCvWorker = 422,
        SaveNozzle0OffOnRingWithCvWorker = 423,
        IcToLowerCameraFromSocketWorker = 430,
        IcToLowerCameraWorker = 431,
    };

    // Fresh reads from the card, in millimetres: feedback, command and target positions.
    Q_INVOKABLE QPointF xyPos() const;
    Q_INVOKABLE double xPos() const { return xyPos().x(); }
    Q_INVOKABLE double yPos() const { return xyPos().y(); }
    Q_INVOKABLE QPointF xyPosUi() const { return xyPos(); }
    Q_INVOKABLE QPointF xyCmd() const;
    Q_INVOKABLE double xCmd() const { return xyCmd().x(); }
    Q_INVOKABLE double yCmd() const { return xyCmd().y(); }
    Q_INVOKABLE QPointF xyTgt() const;
    Q_INVOKABLE double xTgt() const { return xyTgt().x(); }
    Q_INVOKABLE double yTgt() const { return xyTgt().y(); }

signals:
    void ordRefChanged();
    void nozzle0OffChanged();
    void posXChanged();
    void posYChanged();
    void mileageXChanged();
    void mileageYChanged();
    // The taught geometry changed: what the prompt store of the snapshot watches. Not
    // the mileage, which grows with every move and waits for the next store.
    void snapshotChanged();
    // Every mirrored position, changed or not.
    void xPosChanged(double pt);
    void yPosChanged(double pt);
    void heightPass(double height);
    void heightFail(QString failure);
    void probeStarted();
    void probeFinished();
    void probeXYStarted();
    void probeXYFinished();
    void probeUZStarted();
    void probeUZFinished();
    void imagingStarted();
    void imagingFinished();

public slots:
    void onPosChanged(qint32 ax, qint32 pos);

private:
    // Starts work on the global pool under worker id, holding motionMutex.
    template <typename Work> void motionUi(int id, Work work);
    // The homing runs: activeId to the probe value, then the homing under the head mutex.
    void probeRunUi(int id, const char *signature, qint32 (Adlink::*homing)(), void (Head::*started)(),
                    void (Head::*finished)());
    // One absolute move of X or Y at the jog ratio.
    void axisToW(bool isX, double mm);
    // The vision-guided centring; the reference-mark form checks the match and the halt.
    int centreWithCv(bool refMark);
    struct PickPlaceTimes;
    int pick(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed, bool sockets);
    int place(const QList<double> &heights, const QList<int> &nozzleIds, QList<int> &failed, bool sockets);
    static Nozzle &nozzleAt(int nozzleId);
    static void checkGroup(const QList<double> &heights, const QList<int> &nozzleIds);
    // Per-move ratios: ordinary, calibration and safe moves.
    static constexpr double ratioPlain = 1.0;
    static constexpr double ratioCali = 0.8;
    static constexpr double ratioSafe = 0.6;
    // The clamp of the socket's unit, if any.
    static Clamp *clampOf(Socket *socket);
    // Refuses a socket whose unit's clamp is closed.
    static void checkClampOpen(Socket *socket);
    static void openClampFor(Socket *socket);
    // Callers hold the head mutex and have turned the nozzle.
    qint32 probeHeight(int nozzleId);
    double measureHeight(int nozzleId, double ordZ, double above, double below);
    // The Z axis of a nozzle; std::out_of_range for an index without one.
    static qint32 zAxisOf(int nozzleId);

    // The pass arms the trigger with the nozzles' ordX in the order the gantry meets them.
    int onTheFly(QPointF xy, double ratio, bool toRight);
    QPointF xyOf(const QList<qint32> &pulses) const;
    // Position and mileage rule of the mirror; true when the position changed.
    bool mirror(double p, double &pos, double &mileage, void (Head::*posChanged)(),
                void (Head::*mileageChanged)());

    std::mutex m_mutex;
    QPointF m_ordRef{604, 299};
    QPointF m_nozzle0Off{118, -43};
    double m_posX = 0;
    double m_posY = 0;
    QVector3D m_limitsp;
    QVector3D m_limitsn;
    double m_mileageX = 0;
    double m_mileageY = 0;
};
