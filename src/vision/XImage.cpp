#include "XImage.h"

#include "core/Ex.h"

XImage::XImage(QObject *parent) : QObject(parent)
{
    // Scene 0 has no camera and keeps the scale it was first given until a reset.
    for (qint32 i = 0; i < Snrr::SNR_LAST; ++i)
        m_snrs[size_t(i)] = std::make_unique<Snr>(Snrr::SNR(i), i == Snrr::SNR_NONE ? 33.0 : 44.0);
}

XImage::~XImage() = default;

void XImage::setSnrName(Snrr::SNR snr)
{
    const qint32 current = m_snrName.load();
    qCDebug(lcX).noquote() << QStringLiteral("%1 -> %2").arg(current).arg(qint32(snr));
    if (snr < Snrr::SNR_NONE || snr >= Snrr::SNR_LAST) {
        qCCritical(lcX).noquote() << QStringLiteral("bad snr %1").arg(qint32(snr));
        return;
    }
    if (snr == current)
        return;
    qCInfo(lcX).noquote() << QStringLiteral("%1 -> %2").arg(current).arg(qint32(snr));
    m_snrName.store(snr);
    emit snrNameChanged();
    emit ppmmChanged();
}

Ack XImage::calc(qint64 parcelId, qint64 nozzleId)
{
    ENTRY_TRACE();
    Q_UNUSED(parcelId);
    Q_UNUSED(nozzleId);
    // No scene has a matcher yet, and a scene without one answers the default result.
    return Ack();
}

double XImage::ppmm() const
{
    return currentSnr()->ppmm();
}
