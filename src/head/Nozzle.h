#pragma once

#include "core/SpeedPattern.h"
#include "media/Holder.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>

// One of the four vacuum nozzles on the head: a place for one part, with its own height
// axis Z (millimetres, 0 at the top, growing downward) and rotation axis U (degrees), a
// vacuum supply and release output and a vacuum sensor input.
class Nozzle : public Holder {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("No No No.")
    // clang-format off
    Q_PROPERTY(bool    vacuumOn          READ vacuumOn          WRITE setVacuumOn       NOTIFY vacuumOnChanged)
    Q_PROPERTY(bool    airOn             READ airOn             WRITE setAirOn          NOTIFY airOnChanged)
    Q_PROPERTY(bool    vacuumSensorOn    READ vacuumSensorOn    WRITE setVacuumSensorOn NOTIFY vacuumSensorOnChanged)
    Q_PROPERTY(int     nozzleId          READ nozzleId          CONSTANT)
    Q_PROPERTY(bool    onTop             READ onTop             WRITE setOnTop          NOTIFY onTopChanged)
    Q_PROPERTY(bool    onDown            READ onDown            WRITE setOnDown         NOTIFY onDownChanged)
    Q_PROPERTY(bool    goodCount         READ goodCount         WRITE setGoodCount      NOTIFY goodCountChanged)
    Q_PROPERTY(bool    ngCount           READ ngCount           WRITE setNgCount        NOTIFY ngCountChanged)
    Q_PROPERTY(double  ordX              READ ordX              WRITE setOrdX           RESET resetOrdX NOTIFY ordXChanged)
    Q_PROPERTY(double  offX              READ offX              NOTIFY ordXChanged)
    Q_PROPERTY(QString nozzleName        READ nozzleName        CONSTANT)
    Q_PROPERTY(QString nozzleTag         READ nozzleTag         CONSTANT FINAL)
    Q_PROPERTY(double  posZ              READ posZ              WRITE setPosZ           NOTIFY posZChanged)
    Q_PROPERTY(double  posU              READ posU              WRITE setPosU           NOTIFY posUChanged)
    Q_PROPERTY(bool    isUsed            READ isUsed            WRITE setIsUsed         NOTIFY isUsedChanged)
    Q_PROPERTY(bool    isUsedCached      READ isUsedCached      WRITE setIsUsedCached   NOTIFY isUsedCachedChanged)
    Q_PROPERTY(QColor  cellColor         READ cellColor         NOTIFY cellColorChanged)
    Q_PROPERTY(qint32  axisU             READ axisU             CONSTANT FINAL)
    Q_PROPERTY(qint32  axisZ             READ axisZ             CONSTANT FINAL)
    Q_PROPERTY(QPoint  ioDoVacuumSupply  READ ioDoVacuumSupply  CONSTANT FINAL)
    Q_PROPERTY(QPoint  ioDoVacuumRelease READ ioDoVacuumRelease CONSTANT FINAL)
    Q_PROPERTY(QPoint  ioDiVacuumState   READ ioDiVacuumState   CONSTANT FINAL)
    Q_PROPERTY(double  mileageU          READ mileageU          WRITE setMileageU       NOTIFY mileageUChanged FINAL)
    Q_PROPERTY(double  mileageZ          READ mileageZ          WRITE setMileageZ       NOTIFY mileageZChanged FINAL)
    // clang-format on

public:
    // A card move: (position, acceleration, velocity, deceleration) in pulses.
    using Move = std::function<void(qint32, qint32, qint32, qint32)>;

    // Binds the moves of nozzle index on the driver in objectRegistry; an index outside
    // 0..3 leaves them unbound, and a move then throws std::bad_function_call.
    Nozzle(int index, qint32 axisU, qint32 axisZ, QPoint ioDoVacuumSupply, QPoint ioDoVacuumRelease,
           QPoint ioDiVacuumState, QObject *parent = nullptr);

    bool vacuumOn() const { return m_vacuumOn.load(); }
    void setVacuumOn(bool on);
    bool airOn() const { return m_airOn.load(); }
    void setAirOn(bool on);
    bool vacuumSensorOn() const { return m_vacuumSensorOn; }
    void setVacuumSensorOn(bool on);
    int nozzleId() const { return m_nozzleId; }
    bool onTop() const { return m_onTop; }
    void setOnTop(bool on);
    bool onDown() const { return m_onDown; }
    void setOnDown(bool on);
    bool goodCount() const { return m_goodCount; }
    void setGoodCount(bool on);
    bool ngCount() const { return m_ngCount; }
    void setNgCount(bool on);
    double ordX() const { return m_ordX; }
    void setOrdX(double ordX);
    void resetOrdX() { setOrdX(0); }
    // This nozzle's X distance from nozzle 0 on the head.
    double offX() const;
    QString nozzleName() const { return m_nozzleName; }
    QString nozzleTag() const { return m_nozzleTag; }
    double posZ() const { return m_posZ; }
    void setPosZ(double z);
    double posU() const { return m_posU; }
    void setPosU(double u);
    bool isUsed() const { return m_isUsed.load(); }
    void setIsUsed(bool on);
    bool isUsedCached() const { return m_isUsedCached.load(); }
    void setIsUsedCached(bool on);
    QColor cellColor() const;
    qint32 axisU() const { return m_axisU; }
    qint32 axisZ() const { return m_axisZ; }
    QPoint ioDoVacuumSupply() const { return m_ioDoVacuumSupply; }
    QPoint ioDoVacuumRelease() const { return m_ioDoVacuumRelease; }
    QPoint ioDiVacuumState() const { return m_ioDiVacuumState; }
    double mileageU() const { return m_mileageU; }
    void setMileageU(double mileage);
    double mileageZ() const { return m_mileageZ; }
    void setMileageZ(double mileage);

    // Profiles at the operator's speed level.
    SpeedPattern spZ() const;
    SpeedPattern spU() const;

    // Z in millimetres, U in degrees; the W forms return when the axis has stopped, the
    // others when the card has accepted the move.
    int zTo(double mm);
    int zToW(double mm);
    int zUp();
    int zUpW();
    int zWait();
    double zCmd() const;
    int uTo(double deg);
    int uToW(double deg);
    int uZero();
    int uWait();
    double uTgt() const;

    // The vacuum outputs, switched in the order that never blows against the vacuum.
    Q_INVOKABLE int suckUi();
    Q_INVOKABLE int puffUi();
    Q_INVOKABLE int shutUi();
    // The vacuum sensor read from the card now.
    bool vacuumSensed();

    // Jogs from the positioning pages, each on the global pool.
    Q_INVOKABLE void uToUi(double angle);
    Q_INVOKABLE void uRelToUi(double angle);
    Q_INVOKABLE void zToUi(double pos);
    Q_INVOKABLE void zRelToUi(double pos);

    // The runs take isUsed once a pass and work with the cached value in between.
    void cacheIsUsed();
    // Life cycle: factory ordX, free place, in use; the mileage stays.
    void hardReset();
    void ioReset();
    void ioClose();
    // This nozzle's section (under nozzleTag) of the snapshot and of the label files.
    void ioStore(QJsonObject &json) const;
    // The machine snapshot also keeps the part the nozzle holds, so a close in the
    // middle of a run does not forget it.
    void ioSnapshotStore(QJsonObject &json) const;
    void ioLoad(const QJsonObject &json);
    void ioSnapshotLoad(const QJsonObject &json);

    // Worker ids of the jogs, the same for all four nozzles.
    static constexpr int uRelToWorker = 80;
    static constexpr int uToWorker = 81;
    static constexpr int zToWorker = 82;
    static constexpr int zRelToWorker = 83;

signals:
    void vacuumOnChanged();
    void airOnChanged();
    void vacuumSensorOnChanged();
    void onTopChanged();
    void onDownChanged();
    void goodCountChanged();
    void ngCountChanged();
    void ordXChanged();
    void posZChanged();
    void posUChanged();
    void isUsedChanged();
    void isUsedCachedChanged();
    // The switch or the taught ordX changed: what the prompt store of the snapshot
    // watches (the part held is the holders' checkpoint's).
    void snapshotChanged();
    void cellColorChanged();
    void mileageUChanged();
    void mileageZChanged();
    // The converted position on every mirror pass of the axis, changed or not.
    void zPosChanged(double z);
    void uPosChanged(double d);
    void totalCountChanged();

public slots:
    void onPosChanged(qint32 ax, qint32 pos);
    void onDiChanged(qint32 boardId, qint32 groupId, qint32 ios);
    // Teaches ordX: the head's current X command position.
    void onSaveOrdX();
    // Takes the head's camera offset from where the camera sees the ring target.
    void onSaveNozzle0OffOnRing();
    void onSaveNozzle0Off();
    void onUTo(double angle);
    void onURelTo(double angle);
    void onZTo(double pos);
    void onZRelTo(double pos);

private:
    void setVacuum(bool release, bool supply);
    void setFlag(bool &flag, bool on, void (Nozzle::*changed)());
    void setFlag(std::atomic<bool> &flag, bool on, void (Nozzle::*changed)());
    void setPosition(double p, double &pos, double &mileage, void (Nozzle::*posChanged)(),
                     void (Nozzle::*mileageChanged)());
    void setMileage(double mileage, double &stored, void (Nozzle::*changed)());

    std::atomic<bool> m_isUsed{true};
    std::atomic<bool> m_isUsedCached{false};
    QString m_nozzleTag;
    QString m_nozzleName;
    int m_nozzleId;
    qint32 m_axisU;
    qint32 m_axisZ;
    std::atomic<bool> m_vacuumOn{false};
    std::atomic<bool> m_airOn{false};
    bool m_vacuumSensorOn = false;
    bool m_onTop = false;
    bool m_onDown = false;
    bool m_goodCount = false;
    bool m_ngCount = false;
    double m_ordX = 0;
    double m_posZ = 0;
    double m_posU = 0;
    QPoint m_ioDoVacuumSupply;
    QPoint m_ioDoVacuumRelease;
    QPoint m_ioDiVacuumState;
    double m_mileageU = 0;
    double m_mileageZ = 0;
    Move m_uToW;
    Move m_zToW;
    Move m_uTo;
    Move m_zTo;
};

// The four nozzles in index order; filled once at start-up, lives as long as the program.
extern QList<Nozzle *> nozzleList;

// Creates the four nozzles on the driver's axes and I/O points, appends them to
// nozzleList, and lets a re-taught nozzle 0 notify the others that their offX changed.
void nozzleListCreate();
