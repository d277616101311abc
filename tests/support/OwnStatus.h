#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// A figure in KiB from this process's /proc status (field: "VmRSS:" resident memory,
// "VmHWM:" its peak since the last reset); -1 when it cannot be read.
inline qint64 ownStatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
