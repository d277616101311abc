/*
 * Keeps one scene's settings readable and changeable from several threads. Each getter or setter
 * of a changeable value holds the scene's mutex for that one access, while assignment and shot()
 * hold it over several members so that what they take belongs together. Matcher and camera are
 * plain pointers that a copy shares and nothing here deletes.
 */
#include "Snr.h"

Snr::Snr(Snrr::SNR snrName, Cv *cv, double ppmm, const QImage &templ, QSizeF outer, double exTime,
         QSizeF inner, QSize size, Camera *camera, bool isHard)
    : m_snrName(snrName), m_cv(cv), m_camera(camera), m_isHard(isHard), m_ppmm(ppmm), m_templ(templ),
      m_outer(outer), m_exTime(exTime), m_inner(inner), m_size(size)
{
}

// Written by hand because a QMutex cannot be copied: the new scene starts with its own mutex and
// default values, then takes the rest through assignment.
Snr::Snr(const Snr &other)
{
    *this = other;
}

Snr &Snr::operator=(const Snr &other)
{
    if (this == &other)
        return *this;
    // Read under the other's lock, written under ours: never both at once.
    Snr values;
    {
        // With both locks held, a = b on one thread and b = a on another could wait for each other
        // for good.
        QMutexLocker lock(&other.m_mutex);
        values.m_ppmm = other.m_ppmm;
        values.m_templ = other.m_templ;
        values.m_outer = other.m_outer;
        values.m_exTime = other.m_exTime;
        values.m_inner = other.m_inner;
        values.m_size = other.m_size;
    }
    QMutexLocker lock(&m_mutex);
    m_snrName = other.m_snrName;
    m_cv = other.m_cv;
    m_camera = other.m_camera;
    m_isHard = other.m_isHard;
    m_ppmm = values.m_ppmm;
    m_templ = values.m_templ;
    m_outer = values.m_outer;
    m_exTime = values.m_exTime;
    m_inner = values.m_inner;
    m_size = values.m_size;
    return *this;
}

// The returned value is copied before the locker lets go. Two calls in a row are two locks, and a
// setter may come between them; shot() gives a template and scale read together.
#define SNR_ACCESSORS(Type, name, Name, member)                                                              \
    Type Snr::name() const                                                                                   \
    {                                                                                                        \
        QMutexLocker lock(&m_mutex);                                                                         \
        return member;                                                                                       \
    }                                                                                                        \
    void Snr::set##Name(Type value)                                                                          \
    {                                                                                                        \
        QMutexLocker lock(&m_mutex);                                                                         \
        member = value;                                                                                      \
    }
SNR_ACCESSORS(double, ppmm, Ppmm, m_ppmm)
SNR_ACCESSORS(QSizeF, outer, Outer, m_outer)
SNR_ACCESSORS(double, exTime, ExTime, m_exTime)
SNR_ACCESSORS(QSizeF, inner, Inner, m_inner)
SNR_ACCESSORS(QSize, size, Size, m_size)
#undef SNR_ACCESSORS

QImage Snr::templ() const
{
    // Only a reference to the shared pixels is copied under the lock; a later setTempl leaves
    // images already handed out as they were.
    QMutexLocker lock(&m_mutex);
    return m_templ;
}

void Snr::setTempl(const QImage &templ)
{
    QMutexLocker lock(&m_mutex);
    m_templ = templ;
}

SceneShot Snr::shot() const
{
    QMutexLocker lock(&m_mutex);
    return {m_snrName, m_cv, m_templ, m_ppmm};
}

QDebug operator<<(QDebug dbg, const Snr &snr)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << snr.snrName() << ' ' << snr.ppmm() << ' ' << snr.size();
    return dbg;
}
