/*
 * Builds a tube's fixed labels once, and signals a count or capacity only when its value changes.
 */
#include "Tube.h"

#include "Io.h"

Tube::Tube(Io *io, unsigned idx, QObject *parent)
    : QObject(parent), m_io(io), m_tubeIdx(qint32(idx)), m_tubeShortTag(QStringLiteral("Tube%1").arg(idx)),
      m_tubeShortName(tr("Tube%1").arg(idx + 1)),
      m_tubeLongTag(io->ioTag() + QStringLiteral("::") + m_tubeShortTag),
      m_tubeLongName(io->ioName() + QStringLiteral("::") + m_tubeShortName)
{
}

void Tube::setCount(int v)
{
    // One atomic step stores and compares, so racing equal writes signal once.
    if (m_count.exchange(v) != v)
        emit countChanged();
}

void Tube::setCap(int v)
{
    if (m_cap.exchange(v) != v)
        emit capChanged();
}
