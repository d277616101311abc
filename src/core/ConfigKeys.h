#pragma once

#include <QString>
#include <QStringList>

// Every key asked of config.ini since the process started, whether the file holds it or
// an environment variable answered: "<key>" at the top level, "<group>/<key>" in a group
// and "<group>/*" for a group whose keys are read whole. The configuration's reference
// page is held against this list.
namespace ConfigKeys {

QStringList asked();
void noteAsked(const QString &group, const QString &key);

} // namespace ConfigKeys
