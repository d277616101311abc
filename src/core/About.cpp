#include "About.h"

// OpenCV's headers trip C++20's enum-arithmetic deprecation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core/utility.hpp>
#pragma GCC diagnostic pop

// The build mark, in a source the build writes (cmake/BuildMark.cmake).
const char *handlerBuildMark();

QString About::buildMark()
{
    return QString::fromLatin1(handlerBuildMark());
}

About::About(QObject *parent) : QObject(parent)
{
    m_version = QStringLiteral("9.4.1.29");
    // Two builds of one version tell themselves apart by it, and the larger number it
    // starts with is the newer build; a refusal of the records names the build to start.
    m_build = buildMark();
    // The compile time of this file; it is rebuilt whenever it changes.
    m_date = QStringLiteral(__DATE__);
    m_time = QStringLiteral(__TIME__);
    m_company = QStringLiteral("DRAVIK INC.");
    m_product = QStringLiteral("ZN42");
    m_model = QStringLiteral("halvorin-zn42");
    m_opencv = QString::fromStdString(cv::getVersionString());
    m_qt = QString::fromLatin1(qVersion());
}
