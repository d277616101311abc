#include "About.h"

// OpenCV's headers trip C++20's enum-arithmetic deprecation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core/utility.hpp>
#pragma GCC diagnostic pop

About::About(QObject *parent) : QObject(parent)
{
    m_version = QStringLiteral("9.4.1.29");
    // The compile time of this file; it is rebuilt whenever it changes.
    m_date = QStringLiteral(__DATE__);
    m_time = QStringLiteral(__TIME__);
    m_company = QStringLiteral("DRAVIK INC.");
    m_product = QStringLiteral("ZN42");
    m_model = QStringLiteral("halvorin-zn42");
    m_opencv = QString::fromStdString(cv::getVersionString());
    m_qt = QString::fromLatin1(qVersion());
}
