/*
 * Registers the media classes with QML, where Conv can be named but not created.
 */
#include "MediaTypes.h"

#include "Cell.h"
#include "Conv.h"
#include "Io.h"
#include "Reel.h"
#include "Tray.h"

#include <QQmlEngine>

void registerMediaQmlTypes()
{
    qmlRegisterTypesAndRevisions<Cell, Io, Reel, Tray>("tovra", 1);
    qmlRegisterUncreatableType<Conv>("tovra", 1, 0, "Conv", QStringLiteral("one instance, made at start-up"));
}
