/*
 * Models one place of a medium as a Holder for the part's id plus the place's own settings. The Io
 * given to the constructor supplies the prefix of the long names and is told when the taught
 * position changes. cacheIsUsed copies isUsed into isUsedCached, so a later change of isUsed
 * leaves the copy alone until it is cached again or set directly.
 */
#pragma once

#include "Goodness.h"
#include "Holder.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Io;

// One position of a medium where one part can lie, with its names, its taught machine
// position (millimetres) and a colour that sums up its state for the displays.
class Cell : public Holder, public Goodness {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Get back to work, slacker!")
    Q_PROPERTY(QString cellLongName READ cellLongName CONSTANT)
    Q_PROPERTY(QColor cellColor READ cellColor NOTIFY cellColorChanged)
    Q_PROPERTY(bool isUsed READ isUsed WRITE setIsUsed NOTIFY isUsedChanged)
    Q_PROPERTY(bool isBad READ isBad WRITE setIsBad NOTIFY isBadChanged)
    Q_PROPERTY(QPointF ordXY READ ordXY WRITE setOrdXY NOTIFY ordXYChanged)
    Q_PROPERTY(double ordZ READ ordZ WRITE setOrdZ NOTIFY ordZChanged)
    Q_PROPERTY(bool isUsedCached READ isUsedCached WRITE setIsUsedCached NOTIFY isUsedCachedChanged)
    Q_PROPERTY(int cellIdx READ cellIdx CONSTANT)
    Q_PROPERTY(QString cellShortName READ cellShortName CONSTANT)
    Q_PROPERTY(QString cellShortTag READ cellShortTag CONSTANT)
    Q_PROPERTY(QString cellLongTag READ cellLongTag CONSTANT)

public:
    // io must not be null: its name and tag are read here and its signal is connected. Ownership
    // follows parent, not io.
    Cell(Io *io, int idx, const QString &tag, const QString &name, QObject *parent);

    Io *io() const { return m_io; }
    QString cellLongName() const { return m_cellLongName; }
    QString cellShortName() const { return m_cellShortName; }
    QString cellLongTag() const { return m_cellLongTag; }
    QString cellShortTag() const { return m_cellShortTag; }
    int cellIdx() const { return m_cellIdx; }

    QColor cellColor() const;

    bool isUsed() const { return m_isUsed; }
    void setIsUsed(bool isUsed);
    bool isBad() const { return m_isBad; }
    void setIsBad(bool isBad);
    bool isUsedCached() const { return m_isUsedCached.load(); }
    void setIsUsedCached(bool isUsedCached);
    QPointF ordXY() const { return m_ordXY; }
    void setOrdXY(const QPointF &ordXY);
    double ordZ() const { return m_ordZ; }
    void setOrdZ(double ordZ);

    // isUsed as it stands at the start of a run's pass.
    void cacheIsUsed();
    // The head's position becomes the taught XY; returns 0.
    int saveOrdXY();

    // When reading the head fails, the old XY stays, since it is stored only after the read.
    Q_INVOKABLE void saveOrdXYUi();
    Q_INVOKABLE void saveOrdXYWithValueUi(QPointF ord);
    // Uses the operator's default nozzle, or index 0 without options; an index outside nozzleList
    // leaves the height as it was.
    Q_INVOKABLE void saveOrdZUi();
    Q_INVOKABLE void saveOrdXYWithCvUi();
    Q_INVOKABLE void saveOrdZAutoUi();

signals:
    void cellColorChanged();
    void isUsedChanged();
    void isBadChanged();
    void ordXYChanged();
    void ordZChanged();
    void isUsedCachedChanged();

private:
    const QString m_cellLongName;
    const QString m_cellShortName;
    const QString m_cellLongTag;
    const QString m_cellShortTag;
    const int m_cellIdx;
    bool m_isUsed = true;
    bool m_isBad = false;
    // Atomic, unlike m_isUsed, so one thread can read it while another sets it.
    std::atomic<bool> m_isUsedCached{true};
    QPointF m_ordXY;
    double m_ordZ = 0.0;
    // Fixed for the cell's lifetime and not deleted here.
    Io *const m_io;
};
