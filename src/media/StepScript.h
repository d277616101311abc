#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>

class Adlink;

// A pulse pattern for mechanisms driven through digital outputs: "H" switches the
// outputs on, "L" off, a run of digits pauses that many milliseconds; every other
// character is one token that does nothing. A run of digits is always one token.
QStringList tokenizeSteps(const QString &script);

// Runs a script on the calling thread, writing each output in the given order at every
// "H" and "L". A pause is not cut short by a halt. A refused write ends the script with
// the driver's error; outputs already written keep their state. Switching on starts the
// mechanism, so once the machine halts an "H" is not written: the script ends with
// EX_USER_HALT naming place. An "L" is still written, so a pulse under way ends.
void runSteps(Adlink &adlink, const QString &script, const QList<QPoint> &outputs, const QString &place);
