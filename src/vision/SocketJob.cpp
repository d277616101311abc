#include "SocketJob.h"

#include <QCoreApplication>

namespace socketcheck {

Verdict judge(double socketScore, double partScore)
{
    const double t = socketScore;
    const double u = partScore;
    if (t > 10 * u)
        return Occupied;
    if (u > 10 * t)
        return Empty;
    if (t > 5 * u)
        return MightOccupied;
    if (u > 5 * t)
        return MightEmpty;
    return Undetermined;
}

QString verdictText(Verdict verdict, double socketScore, double partScore)
{
    const char *text = nullptr;
    switch (verdict) {
    case Occupied:
        text = QT_TRANSLATE_NOOP("socket_job", "#Occupied (%1, %2)");
        break;
    case Empty:
        text = QT_TRANSLATE_NOOP("socket_job", "#Empty (%1, %2)");
        break;
    case MightOccupied:
        text = QT_TRANSLATE_NOOP("socket_job", "#MightOccupied (%1, %2)");
        break;
    case MightEmpty:
        text = QT_TRANSLATE_NOOP("socket_job", "#MightEmpty (%1, %2)");
        break;
    case Undetermined:
        text = QT_TRANSLATE_NOOP("socket_job", "#Undetermined (%1, %2)");
        break;
    }
    return QCoreApplication::translate("socket_job", text)
        .arg(socketScore, 4, 'g', 3)
        .arg(partScore, 4, 'g', 3);
}

} // namespace socketcheck
