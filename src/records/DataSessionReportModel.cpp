/*
 * Binds the report base to session9 and adds nothing else.
 */
#include "records/DataSessionReportModel.h"

DataSessionReportModel::DataSessionReportModel(QObject *parent)
    : ScopeReportModel(QStringLiteral("session9"), parent)
{
}
