/*
 * Binds the scope report to job9 and announces a name change only when selectName returns true.
 */
#include "records/DataJobReportModel.h"

#include "core/Ex.h"

DataJobReportModel::DataJobReportModel(QObject *parent) : ScopeReportModel(QStringLiteral("job9"), parent)
{
    qCDebug(lcX) << "rowCount" << filter() << rowCount();
}

void DataJobReportModel::setName(const QString &name)
{
    if (selectName(name))
        emit nameChanged();
}
