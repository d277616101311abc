/*
 * Selects one day's parcels through a bound date filter and publishes the day and its row count.
 * setDate alone only records the day and signals it; the query runs in setDateUi.
 */
#include "records/ParcelsReportModel.h"

#include "core/Ex.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <QSqlError>

#include <algorithm>
#include <limits>

ParcelsReportModel::ParcelsReportModel(QObject *parent) : BoundTableModel(QStringLiteral("parcel"), parent) {}

void ParcelsReportModel::setDate(const QDate &date)
{
    if (m_date == date)
        return;
    m_date = date;
    emit dateChanged();
}

void ParcelsReportModel::setDayCount(int count)
{
    if (m_dayCount == count)
        return;
    m_dayCount = count;
    emit dayCountChanged();
}

void ParcelsReportModel::setDateUi(const QDate &date)
{
    // Stored before it is checked, so date also reports an unusable day. The same date again emits
    // no dateChanged, but the select below still runs and refreshes the rows.
    setDate(date);
    const bool usable = date.isValid() && date.year() >= 1 && date.year() <= 9999;
    if (!usable)
        qCWarning(lcX) << "no parcels for an invalid date" << date;
    // A NULL date matches no row, so an unusable day shows none through the same statement.
    const QVariant day = usable ? QVariant(date.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant();
    setBoundFilter(QStringLiteral("date(ts) = date(?)"), {day});
    qCInfo(lcX) << "using filter" << filter() << day.toString();
    const bool selected = select();
    // A failed select skips the count and uses -1, the same mark a failed count is tested for
    // below.
    const qint64 count = selected ? countRows() : -1;
    // Brings the 64-bit count into int: -1 becomes 0, and anything above the int maximum becomes
    // that maximum.
    setDayCount(int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max())));
    if (!selected || count < 0) {
        qCCritical(lcX) << database() << lastError().text();
        XRAY_CATCH(EX_THROW(Exx::EX_GENERIC,
                            QCoreApplication::translate("Records", "Failed to select from %01.")
                                .arg(database().databaseName()),
                            {}));
        return;
    }
    // Reads one further batch at once; dayCount comes from countRows and does not depend on it.
    if (canFetchMore())
        fetchMore();
}
