#pragma once

#include "core/SpeedPattern.h"

#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QVector3D>
#include <QtQml/qqmlregistration.h>
#include <mutex>
#include <tuple>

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
