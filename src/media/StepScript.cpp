/*
 * Cuts a pulse script into tokens and plays them in order on digital outputs, blocking the calling
 * thread through the pauses. runSteps takes its tokens from tokenizeSteps, so the first character
 * of a token is enough to tell a pause from a letter.
 */
#include "StepScript.h"

#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "driver/Adlink.h"

#include <QCoreApplication>
#include <QThread>

// Digits collect in number until another character ends the run: "H50L" gives "H", "50", "L".
QStringList tokenizeSteps(const QString &script)
{
    QStringList tokens;
    QString number;
    for (const QChar c : script) {
        if (c.isDigit()) {
            number.append(c);
            continue;
        }
        if (!number.isEmpty()) {
            tokens.append(number);
            number.clear();
        }
        tokens.append(QString(c));
    }
    if (!number.isEmpty())
        tokens.append(number);
    return tokens;
}

void runSteps(Adlink &adlink, const QString &script, const QList<QPoint> &outputs, const QString &place)
{
    for (const QString &token : tokenizeSteps(script)) {
        if (token.front().isDigit()) {
            // A pause too long for a 32-bit count (or in digits toInt does not read)
            // makes no pause at all rather than a wrapped one.
            bool ok = false;
            const int ms = token.toInt(&ok, 10);
            if (ok)
                QThread::msleep(ulong(ms));
        } else if (token == QLatin1String("H") || token == QLatin1String("L")) {
            const bool on = token == QLatin1String("H");
            // The halt is checked once per "H", before its first write; one arriving later does
            // not stop this "H" between two outputs.
            if (on && objectRegistry.activeObject && objectRegistry.activeObject->isHalting())
                EX_THROW(Exx::EX_USER_HALT,
                         QCoreApplication::translate("Io", "User Halting, aborted at (%01)").arg(place));
            for (const QPoint &output : outputs)
                adlink.setDoUi(output, on);
        }
    }
}
