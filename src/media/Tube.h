/*
 * Keeps a tube's part count and capacity as atomics, readable from other threads without a lock,
 * with change signals for QML bindings. Neither setter checks one against the other, so a count
 * may stand above the capacity.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <atomic>

class Io;

// One tube of a tube feeder: the parts in it against what it holds. An input tube
// counts the parts left, an output tube the parts put in.
class Tube : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(int tubeIdx READ tubeIdx CONSTANT)
    Q_PROPERTY(QString tubeLongName READ tubeLongName CONSTANT)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(int cap READ cap WRITE setCap NOTIFY capChanged)
    Q_PROPERTY(QString tubeShortName READ tubeShortName CONSTANT)
    Q_PROPERTY(QString tubeLongTag READ tubeLongTag CONSTANT)
    Q_PROPERTY(QString tubeShortTag READ tubeShortTag CONSTANT)

public:
    // io must not be null: its tag and name are read here for the long labels.
    Tube(Io *io, unsigned idx, QObject *parent = nullptr);

    Io *io() const { return m_io; }
    int tubeIdx() const { return m_tubeIdx.load(); }
    int count() const { return m_count.load(); }
    void setCount(int v);
    int cap() const { return m_cap.load(); }
    void setCap(int v);
    QString tubeLongName() const { return m_tubeLongName; }
    QString tubeShortName() const { return m_tubeShortName; }
    QString tubeLongTag() const { return m_tubeLongTag; }
    QString tubeShortTag() const { return m_tubeShortTag; }

signals:
    void countChanged();
    void capChanged();

private:
    // Not owned: the feeder deletes its tubes, never the reverse.
    Io *const m_io;
    std::atomic<qint32> m_tubeIdx;
    std::atomic<qint32> m_count{0};
    std::atomic<qint32> m_cap{0};
    // The short labels stay declared before the long ones, which are built from them. Index 0
    // gives tag Tube0 but, untranslated, name Tube1.
    const QString m_tubeShortTag;
    const QString m_tubeShortName;
    const QString m_tubeLongTag;
    const QString m_tubeLongName;
};
