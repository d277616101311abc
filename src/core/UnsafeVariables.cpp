#include "UnsafeVariables.h"

#include "Ex.h"

namespace {
const char *const names[] = {
    "UNSAFE_PROBE",
    "xyto_random_throw",
    "tovra_random_pick_from_cells_fail",
    "tovra_random_pick_from_sockets_fail",
    "TOVRA_NOCVTO",
};
} // namespace

QStringList UnsafeVariables::set()
{
    QStringList found;
    for (const char *name : names)
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            found << QStringLiteral("%1=%2").arg(QLatin1String(name), value.left(64));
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
