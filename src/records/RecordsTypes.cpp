/*
 * Makes the record classes known to QML in one call, separating types that QML may create from
 * those it may only refer to.
 */
#include "RecordsTypes.h"

#include "DataJobReportModel.h"
#include "DataParcelsModel.h"
#include "DataProjectReportModel.h"
#include "DataSessionReportModel.h"
#include "ParcelsReportFilterModel.h"
#include "ParcelsReportModel.h"
#include "User.h"
#include "Users.h"

#include "media/Parcel.h"

#include <QQmlEngine>

void registerRecordsQmlTypes()
{
    qmlRegisterTypesAndRevisions<Parcel>("tovra", 1);
    // QML can name this type, but an attempt to create one there fails with the given text. Users
    // below is registered the same way.
    qmlRegisterUncreatableType<DataParcelsModel>("tovra", 1, 0, "DataParcelsModel",
                                                 QStringLiteral("one instance, made at start-up"));
    qmlRegisterTypesAndRevisions<User, DataJobReportModel, DataProjectReportModel, DataSessionReportModel,
                                 ParcelsReportModel, ParcelsReportFilterModel>("tovra", 1);
    qmlRegisterUncreatableType<Users>("tovra", 1, 0, "Users", QStringLiteral("single instance only"));
    // The records windows know the parcel report under this name as well.
    qmlRegisterType<ParcelsReportModel>("tovra", 1, 0, "DataParcelsReportModel");
}
