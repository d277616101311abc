/*
 * Reads the environment afresh on each call and logs one warning naming the listed variables it
 * finds. names feeds set, and set feeds warnIfAnySet.
 */
#include "UnsafeVariables.h"

#include "Ex.h"

QStringList UnsafeVariables::names()
{
    QStringList all;
    // A new constant must be added here too, or the warning misses it.
    for (const char *name :
         {unsafeProbe, randomMoveFailure, randomCellPickFailure, randomSocketPickFailure, noVisionTimeout,
          testMainWindow, testGuardName, fakeImvDevices, fakeImvFail, fakeImvSensor})
        all << QLatin1String(name);
    return all;
}

QStringList UnsafeVariables::set()
{
    QStringList found;
    // An empty value counts as unset; a long one is cut to 64 characters.
    for (const QString &name : names())
        if (const QString value = qEnvironmentVariable(name.toLatin1().constData()); !value.isEmpty())
            found << QStringLiteral("%1=%2").arg(name, value.left(64));
    return found;
}

bool UnsafeVariables::warnIfAnySet()
{
    const QStringList found = set();
    if (found.isEmpty())
        return false;
    qCWarning(lcX).noquote() << "fault-injection or safety-bypass variables are set:"
                             << found.join(QStringLiteral(", "));
    return true;
}
