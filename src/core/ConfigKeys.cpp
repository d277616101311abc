/*
 * Gathers key names in one process-wide set under a mutex and hands out a sorted copy, so a name
 * asked repeatedly is listed once.
 */
#include "ConfigKeys.h"

#include <QMutex>
#include <QSet>

namespace {

QMutex lock;
QSet<QString> keys;

} // namespace

namespace ConfigKeys {

QStringList asked()
{
    QMutexLocker locker(&lock);
    QStringList list(keys.cbegin(), keys.cend());
    list.sort();
    return list;
}

void noteAsked(const QString &group, const QString &key)
{
    const QString full = group.isEmpty() ? key : group + QLatin1Char('/') + key;
    QMutexLocker locker(&lock);
    keys.insert(full);
}

} // namespace ConfigKeys
