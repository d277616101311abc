#pragma once

#include "media/Holder.h"

#include <QColor>
#include <QMutex>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <atomic>

class Device;

// One programming socket of a programmer unit: a place for one part, with its taught
// position, whether the operator uses it, and the result counters the unit keeps.
class Socket : public Holder {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("No No No.")
    // clang-format off
    Q_PROPERTY(int         socketIdx      READ socketIdx      CONSTANT)
    Q_PROPERTY(QString     cellShortTag   READ cellShortTag   CONSTANT)
    Q_PROPERTY(QString     cellLongTag    READ cellLongTag    CONSTANT)
    Q_PROPERTY(QString     cellShortName  READ cellShortName  CONSTANT)
    Q_PROPERTY(QString     cellLongName   READ cellLongName   CONSTANT)
    Q_PROPERTY(QString     nickName       READ nickName       CONSTANT)
    Q_PROPERTY(int         redoCount      READ redoCount      WRITE setRedoCount      NOTIFY redoCountChanged)
    Q_PROPERTY(bool        isUsed         READ isUsed         WRITE setIsUsed         NOTIFY isUsedChanged)
    Q_PROPERTY(bool        isBad          READ isBad          WRITE setIsBad          NOTIFY isBadChanged)
    Q_PROPERTY(bool        isUsedCached   READ isUsedCached   WRITE setIsUsedCached   NOTIFY isUsedCachedChanged)
    Q_PROPERTY(QPointF     ordXY          READ ordXY          WRITE setOrdXY          NOTIFY ordXYChanged)
    Q_PROPERTY(double      ordZ           READ ordZ           WRITE setOrdZ           NOTIFY ordZChanged)
    Q_PROPERTY(int         sessPass       READ sessPass       WRITE setSessPass       NOTIFY sessPassChanged)
    Q_PROPERTY(int         sessFail       READ sessFail       WRITE setSessFail       NOTIFY sessFailChanged)
    Q_PROPERTY(int         pass           READ pass           WRITE setPass           NOTIFY passChanged)
    Q_PROPERTY(int         fail           READ fail           WRITE setFail           NOTIFY failChanged)
    Q_PROPERTY(int         failInRowCount READ failInRowCount WRITE setFailInRowCount NOTIFY failInRowCountChanged)
    Q_PROPERTY(int         highLight      READ highLight      WRITE setHighLight      NOTIFY highLightChanged)
    Q_PROPERTY(int         risk           READ risk           WRITE setRisk           NOTIFY riskChanged)
    Q_PROPERTY(int         lastEmbed      READ lastEmbed      WRITE setLastEmbed      NOTIFY lastEmbedChanged)
    Q_PROPERTY(QStringList accepted       READ accepted       WRITE setAccepted       NOTIFY acceptedChanged)
    Q_PROPERTY(QStringList rejected       READ rejected       WRITE setRejected       NOTIFY rejectedChanged)
    Q_PROPERTY(QColor      cellColor      READ cellColor                              NOTIFY cellColorChanged)
    // clang-format on

public:
    // The tags and names of the unit are read once, here.
    Socket(Device *device, int index, QObject *parent = nullptr);

    int socketIdx() const { return m_socketIdx; }
    QString cellShortTag() const { return m_cellShortTag; }
    QString cellLongTag() const { return m_cellLongTag; }
    QString cellShortName() const { return m_cellShortName; }
    QString cellLongName() const { return m_cellLongName; }
    QString nickName() const { return m_nickName; }
    Device *device() const { return m_device; }

    int redoCount() const { return m_redoCount.load(); }
    bool isUsed() const { return m_isUsed.load(); }
    bool isBad() const { return m_isBad.load(); }
    bool isUsedCached() const { return m_isUsedCached.load(); }
    QPointF ordXY() const;
    double ordZ() const { return m_ordZ.load(); }
    int sessPass() const { return m_sessPass.load(); }
    int sessFail() const { return m_sessFail.load(); }
    int pass() const { return m_pass.load(); }
    int fail() const { return m_fail.load(); }
    int failInRowCount() const { return m_failInRowCount.load(); }
    int highLight() const { return m_highLight.load(); }
    int risk() const { return m_risk.load(); }
    int lastEmbed() const { return m_lastEmbed.load(); }
    QStringList accepted() const;
    QStringList rejected() const;
    QColor cellColor() const;

    void setRedoCount(int v);
    void setIsUsed(bool v);
    void setIsBad(bool v);
    void setIsUsedCached(bool v);
    void setOrdXY(const QPointF &v);
    void setOrdZ(double v);
    void setSessPass(int v);
    void setSessFail(int v);
    void setPass(int v);
    void setFail(int v);
    void setFailInRowCount(int v);
    void setHighLight(int v);
    void setRisk(int v);
    void setLastEmbed(int v);
    void setAccepted(const QStringList &v);
    void setRejected(const QStringList &v);

    // One more programming run since the socket was last seen empty. Atomic: a visual
    // check on the pool may reset the count at the same time.
    void raiseRisk();

    // Freezes isUsed for the pass of a run that is starting.
    void cacheIsUsed();

    // Teaching: where the head stands now, at the default nozzle's height.
    int saveOrdXY();
    Q_INVOKABLE void saveOrdXYUi();
    Q_INVOKABLE void saveOrdZUi();
    Q_INVOKABLE void saveOrdXYWithCvUi();
    // A teaching hook the page offers that has nothing to do here.
    Q_INVOKABLE void saveOrdZAutoUi() {}
    // Whether a teaching that moved this socket from before calls for placing every
    // socket again: the first socket of the first unit is their origin, and a move of it
    // beyond a few millimetres is more than a touch-up.
    Q_INVOKABLE bool asksRecalcAllFrom(QPointF before) const;

signals:
    void redoCountChanged();
    void isUsedChanged();
    void isBadChanged();
    void isUsedCachedChanged();
    void ordXYChanged();
    void ordZChanged();
    void sessPassChanged();
    void sessFailChanged();
    void passChanged();
    void failChanged();
    void failInRowCountChanged();
    void highLightChanged();
    void riskChanged();
    void lastEmbedChanged();
    void acceptedChanged();
    void rejectedChanged();
    void cellColorChanged();

private:
    const int m_socketIdx;
    const QString m_cellShortTag;
    const QString m_cellLongTag;
    const QString m_cellShortName;
    const QString m_cellLongName;
    const QString m_nickName;
    Device *const m_device;

    // Written by one job at a time while the user interface reads them.
    std::atomic<int> m_redoCount{0};
    std::atomic<bool> m_isUsed{true};
    std::atomic<bool> m_isBad{false};
    std::atomic<bool> m_isUsedCached{false};
    std::atomic<double> m_ordX{0.0};
    std::atomic<double> m_ordY{0.0};
    std::atomic<double> m_ordZ{0.0};
    std::atomic<int> m_sessPass{0};
    std::atomic<int> m_sessFail{0};
    std::atomic<int> m_pass{0};
    std::atomic<int> m_fail{0};
    std::atomic<int> m_failInRowCount{0};
    std::atomic<int> m_highLight{0};
    std::atomic<int> m_risk{0};
    std::atomic<int> m_lastEmbed{0};
    mutable QMutex m_listLock;
    QStringList m_accepted;
    QStringList m_rejected;
};
