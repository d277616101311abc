/*
 * Reads the environment at each call, then either logs the message and returns or blocks in a
 * modal box until it is closed.
 */
#include "CriticalBox.h"

#include "core/Ex.h"

#include <QMessageBox>

bool CriticalBox::isHeadless()
{
    const QByteArray value = qgetenv("TOVRA_HEADLESS_BOXES");
    return !value.isEmpty() && value != "0";
}

void CriticalBox::show(const QString &title, const QString &text)
{
    if (isHeadless()) {
        qCCritical(lcX).noquote() << QStringLiteral("message box %1: %2").arg(title, text);
        return;
    }
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}
