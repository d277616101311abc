#pragma once

#include "core/Snrr.h"

#include <QDebug>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class Camera;
class Cv;

// What a match needs of its scene, taken in one go: a later scene switch or teaching
// does not reach a match already under way.
struct SceneShot {
    Snrr::SNR snrName = Snrr::SNR_NONE;
    Cv *cv = nullptr;
    QImage templ;
    double ppmm = 0.0;
};

// One vision scene's settings: which camera looks, on which trigger, with which exposure,
// at which scale, with which matcher and taught template. The scene's identity, matcher,
// camera and trigger kind are fixed at construction. The others are read by the pool's
// matches while the hub's setters, teaching, the snapshot load and the hard reset change
// them, so each access takes the scene's own lock.
class Snr {
    Q_GADGET
    QML_VALUE_TYPE(snr)
    QML_UNCREATABLE("Get back to work, slacker!")

public:
    Snr() = default;
    Snr(Snrr::SNR snrName, Cv *cv, double ppmm, const QImage &templ, QSizeF outer, double exTime,
        QSizeF inner, QSize size, Camera *camera, bool isHard);
    Snr(const Snr &other);
    Snr &operator=(const Snr &other);

    Snrr::SNR snrName() const { return m_snrName; }
    Cv *cv() const { return m_cv; }
    double ppmm() const;
    QImage templ() const;
    QSizeF outer() const;
    double exTime() const;
    QSizeF inner() const;
    QSize size() const;
    Camera *camera() const { return m_camera; }
    bool isHard() const { return m_isHard; }
    SceneShot shot() const;

    void setPpmm(double ppmm);
    void setTempl(const QImage &templ);
    void setOuter(QSizeF outer);
    void setExTime(double exTime);
    void setInner(QSizeF inner);
    void setSize(QSize size);

private:
    Snrr::SNR m_snrName = Snrr::SNR_NONE;
    Cv *m_cv = nullptr;
    Camera *m_camera = nullptr;
    bool m_isHard = false;
    mutable QMutex m_mutex;
    double m_ppmm = 0.0;
    QImage m_templ;
    QSizeF m_outer;
    double m_exTime = 0.0;
    QSizeF m_inner;
    QSize m_size;
};

QDebug operator<<(QDebug dbg, const Snr &snr);
