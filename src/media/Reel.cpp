/*
 * Holds one reel's count and capacity as atomics; tags number the reel from 0, display names from
 * 1.
 */
#include "Reel.h"

#include "Io.h"

Reel::Reel(Io *io, int idx, QObject *parent)
    : QObject(parent), m_io(io), m_reelIdx(idx), m_reelShortTag(QStringLiteral("Reel%1").arg(idx)),
      m_reelShortName(tr("Reel%1").arg(idx + 1)),
      m_reelLongTag(io->ioTag() + QStringLiteral("::") + m_reelShortTag),
      m_reelLongName(io->ioName() + QStringLiteral("::") + m_reelShortName)
{
}

void Reel::setCount(int v)
{
    // exchange returns the old value, so an equal one emits nothing.
    if (m_count.exchange(v) != v)
        emit countChanged();
}

void Reel::setCap(int v)
{
    if (m_cap.exchange(v) != v)
        emit capChanged();
}
