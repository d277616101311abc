/*
 * Keeps a cell's flags and taught position and signals their changes. Setters return early when
 * the value is unchanged. A new position also makes the medium emit snapshotChanged, whether it
 * came from the head, from a caller's value or from a load. The teaching calls go to the templates
 * in Teaching.h, which come back through setOrdXY and setOrdZ.
 */
#include "Cell.h"

#include "Io.h"
#include "ParcelLookup.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "head/Teaching.h"

namespace {

// Equal within Qt's relative tolerance, or absolutely within it next to zero.
bool sameCoordinate(double a, double b)
{
    // qFuzzyCompare scales its tolerance by the smaller value, so next to 0 only 0 itself would
    // match; here 0 and 1e-13 count as equal.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

} // namespace

Cell::Cell(Io *io, int idx, const QString &tag, const QString &name, QObject *parent)
    : Holder(parent), m_cellLongName(io->ioName() + QStringLiteral("::") + name), m_cellShortName(name),
      m_cellLongTag(io->ioTag() + QStringLiteral("::") + tag), m_cellShortTag(tag), m_cellIdx(idx), m_io(io)
{
    // The colour follows the held id, and Holder signals the id without knowing about cell
    // colours.
    connect(this, &Holder::payloadIdChanged, this, &Cell::cellColorChanged);
    connect(this, &Holder::lastPayloadIdChanged, this, &Cell::cellColorChanged);
    // A taught place is its medium's setting.
    connect(this, &Cell::ordXYChanged, io, &Io::snapshotChanged);
    connect(this, &Cell::ordZChanged, io, &Io::snapshotChanged);
}

QColor Cell::cellColor() const
{
    return placeColor(m_isUsed);
}

void Cell::setIsUsed(bool isUsed)
{
    if (m_isUsed == isUsed)
        return;
    m_isUsed = isUsed;
    emit cellColorChanged();
    emit isUsedChanged();
}

void Cell::setIsBad(bool isBad)
{
    if (m_isBad == isBad)
        return;
    m_isBad = isBad;
    emit cellColorChanged();
    emit isBadChanged();
}

void Cell::setIsUsedCached(bool isUsedCached)
{
    if (m_isUsedCached.exchange(isUsedCached) == isUsedCached)
        return;
    emit isUsedCachedChanged();
    emit cellColorChanged();
}

void Cell::setOrdXY(const QPointF &ordXY)
{
    if (sameCoordinate(m_ordXY.x(), ordXY.x()) && sameCoordinate(m_ordXY.y(), ordXY.y()))
        return;
    m_ordXY = ordXY;
    emit ordXYChanged();
}

void Cell::setOrdZ(double ordZ)
{
    // From the initial 0 any other height counts as a change.
    if (qFuzzyCompare(m_ordZ, ordZ))
        return;
    m_ordZ = ordZ;
    emit ordZChanged();
}

void Cell::cacheIsUsed()
{
    setIsUsedCached(m_isUsed);
}

int Cell::saveOrdXY()
{
    return teachOrdXY(*this);
}

void Cell::saveOrdXYUi()
{
    teachOrdXYUi(*this);
}

void Cell::saveOrdXYWithValueUi(QPointF ord)
{
    setOrdXY(ord);
}

void Cell::saveOrdZUi()
{
    teachOrdZUi(*this);
}

void Cell::saveOrdXYWithCvUi()
{
    teachOrdXYWithCvUi(*this);
}

void Cell::saveOrdZAutoUi() {}
