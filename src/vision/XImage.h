#pragma once

#include "core/VisionHub.h"
#include "vision/Snr.h"

#include <QObject>
#include <array>
#include <atomic>
#include <memory>

// The vision hub: owns the scenes and knows the current one. So far it switches scenes,
// reports the current scale and answers a match; cameras, frames, matchers, teaching and
// the on-the-fly measurement are still to come.
class XImage : public QObject, public VisionHub {
    Q_OBJECT
    Q_PROPERTY(Snrr::SNR snrName READ snrName WRITE setSnrName NOTIFY snrNameChanged)
    Q_PROPERTY(double ppmm READ ppmm NOTIFY ppmmChanged)

public:
    explicit XImage(QObject *parent = nullptr);
    ~XImage() override;

    void setSnrName(Snrr::SNR snr) override;
    Snrr::SNR snrName() const override { return Snrr::SNR(m_snrName.load()); }
    Ack calc(qint64 parcelId, qint64 nozzleId) override;
    double ppmm() const override;

    // No range check: callers pass 0 to 16.
    Snr *snr(int index) const { return m_snrs[size_t(index)].get(); }
    Snr *currentSnr() const { return snr(m_snrName.load()); }

signals:
    void ppmmChanged();
    void snrNameChanged();

private:
    std::array<std::unique_ptr<Snr>, Snrr::SNR_LAST> m_snrs;
    std::atomic<qint32> m_snrName{Snrr::SNR_NONE};
};
