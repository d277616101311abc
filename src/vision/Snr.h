#pragma once

#include "core/Snrr.h"

// One vision scene's settings. For now the scene's identity and its image scale; the
// camera, matcher, template, exposure and window sizes join it with the rest of the hub.
class Snr {
public:
    Snr(Snrr::SNR snrName, double ppmm) : m_snrName(snrName), m_ppmm(ppmm) {}

    Snrr::SNR snrName() const { return m_snrName; }
    double ppmm() const { return m_ppmm; }
    void setPpmm(double ppmm) { m_ppmm = ppmm; }

private:
    Snrr::SNR m_snrName;
    double m_ppmm;
};
