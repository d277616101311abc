#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

// The simulated camera. For now only what the card simulator's on-the-fly pass needs:
// one frame per fired compare position, tagged with the nozzle it belongs to.
class CameraFake : public QObject {
    Q_OBJECT

public:
    CameraFake(const QString &id, QPoint lightDo, QObject *parent = nullptr);

    QString id() const { return m_id; }
    QPoint lightDo() const { return m_lightDo; }

    // Called by the card simulator on its moving thread, once per fired compare
    // position, after it has counted it. Invokable so the card layer can call it by name
    // without depending on this class.
    Q_INVOKABLE void triggerred();

    QImage _makeFrame(bool hard) const;

signals:
    void newFrame(QImage frame);
    void newFrameWithId(QImage frame, qint32 nozzle);

private:
    QString m_id;
    QPoint m_lightDo;
};
