/*
 * Binds the report base to project9 and signals nameChanged only when selectName returns true.
 */
#include "records/DataProjectReportModel.h"

DataProjectReportModel::DataProjectReportModel(QObject *parent)
    : ScopeReportModel(QStringLiteral("project9"), parent)
{
}

void DataProjectReportModel::setName(const QString &name)
{
    if (selectName(name))
        emit nameChanged();
}
