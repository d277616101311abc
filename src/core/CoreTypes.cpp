#include "CoreTypes.h"

#include "About.h"
#include "Ack.h"
#include "ActiveObject.h"
#include "Config.h"
#include "Ex.h"
#include "Option.h"
#include "SpeedPattern.h"
#include "SpeedRatio.h"
#include "Sys.h"
#include "XRay.h"

#include <QQmlEngine>

void registerCoreQmlTypes()
{
    qRegisterMetaType<Ex>();
    qRegisterMetaType<Ack>();
    qRegisterMetaType<SpeedPattern>();
    qRegisterMetaType<SpeedRatio>();
    qmlRegisterNamespaceAndRevisions(&Exx::staticMetaObject, "tovra", 1);
    qmlRegisterTypesAndRevisions<Ex, Ack, SpeedPattern, SpeedRatio>("tovra", 1);

    // The singletons' own classes, so QML can name their enumerations
    // (ActiveObject.ACT_IDLE) and type their properties; the one instance of each is
    // published by the start-up code.
    const QString single = QStringLiteral("one instance, made at start-up");
    qmlRegisterUncreatableType<ActiveObject>("tovra", 1, 0, "ActiveObject", single);
    qmlRegisterUncreatableType<XRay>("tovra", 1, 0, "XRay", single);
    qmlRegisterUncreatableType<Config>("tovra", 1, 0, "Config", single);
    qmlRegisterUncreatableType<Option>("tovra", 1, 0, "Option", single);
    qmlRegisterUncreatableType<Sys>("tovra", 1, 0, "Sys", single);
    qmlRegisterUncreatableType<About>("tovra", 1, 0, "About", single);
}
