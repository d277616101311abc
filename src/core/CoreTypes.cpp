#include "CoreTypes.h"

#include "Ack.h"
#include "Ex.h"
#include "SpeedPattern.h"
#include "SpeedRatio.h"

#include <QQmlEngine>

void registerCoreQmlTypes()
{
    qRegisterMetaType<Ex>();
    qRegisterMetaType<Ack>();
    qRegisterMetaType<SpeedPattern>();
    qRegisterMetaType<SpeedRatio>();
    qmlRegisterNamespaceAndRevisions(&Exx::staticMetaObject, "tovra", 1);
    qmlRegisterTypesAndRevisions<Ex, Ack, SpeedPattern, SpeedRatio>("tovra", 1);
}
