#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <atomic>

class Io;

// The counter of one reel of a reel medium: the parts on it and how many it holds.
// Nothing ties the count to the capacity; the medium decides what they mean.
class Reel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(int reelIdx READ reelIdx CONSTANT)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(int cap READ cap WRITE setCap NOTIFY capChanged FINAL)
    Q_PROPERTY(QString reelLongName READ reelLongName CONSTANT)
    Q_PROPERTY(QString reelShortName READ reelShortName CONSTANT)
    Q_PROPERTY(QString reelLongTag READ reelLongTag CONSTANT)
    Q_PROPERTY(QString reelShortTag READ reelShortTag CONSTANT)

public:
    Reel(Io *io, int idx, QObject *parent = nullptr);

    Io *io() const { return m_io; }
    int reelIdx() const { return m_reelIdx.load(); }
    int count() const { return m_count.load(); }
    void setCount(int v);
    int cap() const { return m_cap.load(); }
    void setCap(int v);
    QString reelLongName() const { return m_reelLongName; }
    QString reelShortName() const { return m_reelShortName; }
    QString reelLongTag() const { return m_reelLongTag; }
    QString reelShortTag() const { return m_reelShortTag; }

signals:
    void countChanged();
    void capChanged();

private:
    Io *const m_io;
    std::atomic<qint32> m_reelIdx;
    std::atomic<qint32> m_count{0};
    std::atomic<qint32> m_cap{0};
    const QString m_reelShortTag;
    const QString m_reelShortName;
    const QString m_reelLongTag;
    const QString m_reelLongName;
};
