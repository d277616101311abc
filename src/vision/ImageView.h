/*
 * Declares a QML item that pairs one nozzle's picture with plain properties for its last match.
 * triggerIndex selects whose frames and acks the two slots accept, and the match properties are
 * filled from the accepted ack. The picture is held twice, raw in m_image and scaled in m_view,
 * and two serials tell whether the scaled one belongs to the newest frame.
 */
#pragma once

#include "core/Ack.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QtQml/qqmlregistration.h>

// One nozzle's last on-the-fly frame from the lower camera, with the figures of the last
// match made for that nozzle.
class ImageView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(int       triggerIndex READ triggerIndex WRITE setTriggerIndex NOTIFY triggerIndexChanged)
    Q_PROPERTY(QSize     imageSize    READ imageSize    WRITE setImageSize    NOTIFY imageSizeChanged)
    Q_PROPERTY(Ack       ack          READ ack          WRITE setAck          NOTIFY ackChanged)
    Q_PROPERTY(double    diffX        READ diffX        WRITE setDiffX        NOTIFY diffXChanged)
    Q_PROPERTY(double    diffY        READ diffY        WRITE setDiffY        NOTIFY diffYChanged)
    Q_PROPERTY(double    diffA        READ diffA        WRITE setDiffA        NOTIFY diffAChanged)
    Q_PROPERTY(double    diffQ        READ diffQ        WRITE setDiffQ        NOTIFY diffQChanged)
    Q_PROPERTY(bool      diffR        READ diffR        WRITE setDiffR        NOTIFY diffRChanged)
    Q_PROPERTY(int       used         READ used         WRITE setUsed         NOTIFY usedChanged)
    Q_PROPERTY(QDateTime ts           READ ts           WRITE setTs           NOTIFY tsChanged)
    Q_PROPERTY(int       nozzleId     READ nozzleId     WRITE setNozzleId     NOTIFY nozzleIdChanged)
    Q_PROPERTY(int       parcelId     READ parcelId     WRITE setParcelId     NOTIFY parcelIdChanged)
    Q_PROPERTY(QString   cvId         READ cvId         WRITE setCvId         NOTIFY cvIdChanged)
    // clang-format on

public:
    // Follows the lower camera and the vision hub of the machine; without them (a partial
    // machine) it shows its cyan square and never changes.
    explicit ImageView(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    int triggerIndex() const { return m_triggerIndex; }
    void setTriggerIndex(int index);
    // The part of the frame that is shown, measured from its top left corner; it is stretched to
    // the item whatever the item's proportions.
    QSize imageSize() const { return m_imageSize; }
    void setImageSize(QSize size);
    Ack ack() const { return m_ack; }
    void setAck(const Ack &ack);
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
    int used() const { return m_used; }
    void setUsed(int v);
    QDateTime ts() const { return m_ts; }
    void setTs(const QDateTime &v);
    // Filled from the ack's own field, whereas triggerIndex is what the incoming signals are
    // compared with.
    int nozzleId() const { return m_nozzleId; }
    void setNozzleId(int v);
    int parcelId() const { return m_parcelId; }
    void setParcelId(int v);
    QString cvId() const { return m_cvId; }
    void setCvId(const QString &v);

    // The raw frame, neither cropped nor scaled; QImage shares its pixels, so returning it by
    // value is cheap.
    QImage image() const { return m_image; }

signals:
    void triggerIndexChanged();
    void imageSizeChanged();
    void ackChanged();
    void diffXChanged();
    void diffYChanged();
    void diffAChanged();
    void diffQChanged();
    void diffRChanged();
    void usedChanged();
    void tsChanged();
    void nozzleIdChanged();
    void parcelIdChanged();
    void cvIdChanged();

public slots:
    void onNewFrameWithId(QImage image, qint32 nozzleId);
    void onNewAckWithId(Ack ack, qint32 nozzleId);

private:
    double m_diffX = 0.0;
    double m_diffY = 0.0;
    double m_diffA = 0.0;
    double m_diffQ = 0.0;
    bool m_diffR = false;
    int m_used = 0;
    QDateTime m_ts;
    // Starts at -1 so that "no ack yet" cannot be taken for nozzle 0.
    int m_nozzleId = -1;
    int m_parcelId = -1;
    QString m_cvId;
    Ack m_ack;
    int m_triggerIndex = 0;
    QImage m_image;
    QSize m_imageSize{1024, 1024};
    // The frame as drawn, scaled to the item off the interface thread; for frame
    // m_viewSerial of the frames taken in (m_imageSerial).
    QImage m_view;
    // Starts apart from m_imageSerial (-1 against 0), so paint does not use the empty m_view
    // before a first scaling is done.
    int m_viewSerial = -1;
    // Goes up by one for each accepted frame. With 8 here and 7 in m_viewSerial, frame 8 has no
    // scaled view yet and paint falls back to m_image.
    int m_imageSerial = 0;
    // One watcher serves frame after frame. The task it watches holds only copies of the image,
    // rectangle and size, so the item may be destroyed while a scaling runs.
    QFutureWatcher<QImage> m_scaling;
};
