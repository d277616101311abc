#include "Snr.h"

#include "Camera.h"

Snr::Snr(Snrr::SNR snrName, Cv *cv, double ppmm, const QImage &templ, QSizeF outer, double exTime,
         QSizeF inner, QSize size, Camera *camera, bool isHard)
    : m_snrName(snrName), m_cv(cv), m_ppmm(ppmm), m_templ(templ), m_outer(outer), m_exTime(exTime),
      m_inner(inner), m_size(size), m_camera(camera), m_isHard(isHard)
{
}

QDebug operator<<(QDebug dbg, const Snr &snr)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "Snr(" << snr.snrName() << ", camera " << (snr.camera() ? snr.camera()->id() : QString())
                  << ", hard " << snr.isHard() << ", ppmm " << snr.ppmm() << ", exTime " << snr.exTime()
                  << ", outer " << snr.outer() << ", inner " << snr.inner() << ", size " << snr.size()
                  << ", templ " << snr.templ().size() << ")";
    return dbg;
}
