/*
 * Holds the self-check's tolerances and script, and keeps each number finite and within fixed
 * bounds whichever setter it comes through. A change signal goes out only when the stored value
 * really changes. updated() hands the values to the running AutoAudit object.
 */
#include "AutoAuditOption.h"

#include "AutoAudit.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <cmath>

AutoAuditOption::AutoAuditOption(QObject *parent) : QObject(parent) {}

// NaN and infinity are refused and the old value stays. Clamping comes before the comparison, so a
// value above maxTolerance emits nothing when the member is at that maximum already.
void AutoAuditOption::setTolerance(double &member, double value, void (AutoAuditOption::*changed)())
{
    if (!std::isfinite(value)) {
        qCWarning(lcX) << "tolerance refused:" << value;
        return;
    }
    value = qBound(minTolerance, value, maxTolerance);
    if (qFuzzyCompare(member, value))
        return;
    member = value;
    emit(this->*changed)();
}

void AutoAuditOption::setScript(const QString &script)
{
    if (m_script == script)
        return;
    m_script = script;
    emit scriptChanged();
}

void AutoAuditOption::setAllowedDiffX(double value)
{
    setTolerance(m_allowedDiffX, value, &AutoAuditOption::allowedDiffXChanged);
}

void AutoAuditOption::setAllowedDiffY(double value)
{
    setTolerance(m_allowedDiffY, value, &AutoAuditOption::allowedDiffYChanged);
}

void AutoAuditOption::setAllowedDiffNozzle(double value)
{
    setTolerance(m_allowedDiffNozzle, value, &AutoAuditOption::allowedDiffNozzleChanged);
}

void AutoAuditOption::setHeightingUpperZ(double value)
{
    setTolerance(m_heightingUpperZ, value, &AutoAuditOption::heightingUpperZChanged);
}

void AutoAuditOption::setHeightingLowerZ(double value)
{
    setTolerance(m_heightingLowerZ, value, &AutoAuditOption::heightingLowerZChanged);
}

void AutoAuditOption::setAllowedDiffZ(double value)
{
    setTolerance(m_allowedDiffZ, value, &AutoAuditOption::allowedDiffZChanged);
}

// AutoAudit copies the values out and keeps no pointer, so later edits have no effect there until
// this is called again.
void AutoAuditOption::updated()
{
    if (auto *audit = qobject_cast<AutoAudit *>(objectRegistry.autoAudit))
        audit->setOption(this);
    else
        qCWarning(lcX) << "no self-check to hand the options to";
}
