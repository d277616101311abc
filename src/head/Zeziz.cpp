/*
 * Logs the TLS errors handed to the slot, nothing more.
 */
#include "Zeziz.h"

#include "core/Ex.h"

void Zeziz::sslErrors(const QList<QSslError> &errors)
{
    qCInfo(lcX) << errors;
}
