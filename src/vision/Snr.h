#pragma once

#include "core/Snrr.h"

#include <QDebug>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class Camera;
class Cv;

// One vision scene's settings: which camera looks, on which trigger, with which exposure,
// at which scale, with which matcher and taught template. The scene's identity, matcher,
// camera and trigger kind are fixed at construction. No lock: only the hub's setters,
// teaching, the snapshot load and the hard reset change it.
class Snr {
    Q_GADGET
    QML_VALUE_TYPE(snr)
    QML_UNCREATABLE("Get back to work, slacker!")

public:
    Snr() = default;
    Snr(Snrr::SNR snrName, Cv *cv, double ppmm, const QImage &templ, QSizeF outer, double exTime,
        QSizeF inner, QSize size, Camera *camera, bool isHard);

    Snrr::SNR snrName() const { return m_snrName; }
    Cv *cv() const { return m_cv; }
    double ppmm() const { return m_ppmm; }
    QImage templ() const { return m_templ; }
    QSizeF outer() const { return m_outer; }
    double exTime() const { return m_exTime; }
    QSizeF inner() const { return m_inner; }
    QSize size() const { return m_size; }
    Camera *camera() const { return m_camera; }
    bool isHard() const { return m_isHard; }

    void setPpmm(double ppmm) { m_ppmm = ppmm; }
    void setTempl(const QImage &templ) { m_templ = templ; }
    void setOuter(QSizeF outer) { m_outer = outer; }
    void setExTime(double exTime) { m_exTime = exTime; }
    void setInner(QSizeF inner) { m_inner = inner; }
    void setSize(QSize size) { m_size = size; }

private:
    Snrr::SNR m_snrName = Snrr::SNR_NONE;
    Cv *m_cv = nullptr;
    double m_ppmm = 0.0;
    QImage m_templ;
    QSizeF m_outer;
    double m_exTime = 0.0;
    QSizeF m_inner;
    QSize m_size;
    Camera *m_camera = nullptr;
    bool m_isHard = false;
};

QDebug operator<<(QDebug dbg, const Snr &snr);
