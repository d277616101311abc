/*
 * Registers both option classes in one template call.
 */
#include "AutoTypes.h"

#include "AutoAuditOption.h"
#include "AutoTestOption.h"

#include <QQmlEngine>

void registerAutoQmlTypes()
{
    qmlRegisterTypesAndRevisions<AutoAuditOption, AutoTestOption>("tovra", 1);
}
