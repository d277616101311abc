#include "Cell.h"

#include "Io.h"
#include "ParcelLookup.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/XRay.h"
#include "head/Head.h"
#include "head/Nozzle.h"

namespace {

// Equal within Qt's relative tolerance, or absolutely within it next to zero.
bool sameCoordinate(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

} // namespace

Cell::Cell(Io *io, int idx, const QString &tag, const QString &name, QObject *parent)
    : Holder(parent), m_cellLongName(io->ioName() + QStringLiteral("::") + name), m_cellShortName(name),
      m_cellLongTag(io->ioTag() + QStringLiteral("::") + tag), m_cellShortTag(tag), m_cellIdx(idx), m_io(io)
{
    connect(this, &Holder::payloadIdChanged, this, &Cell::cellColorChanged);
    connect(this, &Holder::lastPayloadIdChanged, this, &Cell::cellColorChanged);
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
    if (qFuzzyCompare(m_ordZ, ordZ))
        return;
    m_ordZ = ordZ;
    emit ordZChanged();
}

void Cell::cacheIsUsed()
{
    setIsUsedCached(m_isUsed);
}

// The taught position is where the head stands now; without a head (a test of the
// media alone) there is nothing to read and the position stays.
int Cell::saveOrdXY()
{
    if (!objectRegistry.head) {
        qCWarning(lcX) << m_cellLongTag << "saveOrdXY: no head to read the position from";
        return 0;
    }
    setOrdXY(objectRegistry.head->xyPos());
    return 0;
}

void Cell::saveOrdXYUi()
{
    XRAY_CATCH(saveOrdXY());
}

void Cell::saveOrdXYWithValueUi(QPointF ord)
{
    setOrdXY(ord);
}

void Cell::saveOrdZUi()
{
    const int index = objectRegistry.option ? objectRegistry.option->defaultNozzle() : 0;
    if (index < 0 || index >= nozzleList.size()) {
        qCWarning(lcX) << m_cellLongTag << "saveOrdZUi: no nozzle" << index << "to read the height from";
        return;
    }
    XRAY_CATCH(setOrdZ(nozzleList.at(index)->zCmd()));
}

// The camera-aided teaching run is not part of the machine yet.
void Cell::saveOrdXYWithCvUi()
{
    qCWarning(lcX) << m_cellLongTag << "saveOrdXYWithCvUi: no teaching run to start";
}

void Cell::saveOrdZAutoUi() {}
