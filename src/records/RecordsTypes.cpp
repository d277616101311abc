#include "RecordsTypes.h"

#include "DataParcelsModel.h"

#include "media/Parcel.h"

#include <QQmlEngine>

void registerRecordsQmlTypes()
{
    qmlRegisterTypesAndRevisions<Parcel>("tovra", 1);
    qmlRegisterUncreatableType<DataParcelsModel>("tovra", 1, 0, "DataParcelsModel",
                                                 QStringLiteral("one instance, made at start-up"));
}
