#include "CvTemplate.h"

#include "core/Ex.h"

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

CvTemplate::CvTemplate(const QString &name, QObject *parent) : Cv(parent), m_name(name)
{
    setObjectName(name);
}

CalcResult CvTemplate::calc(const cv::Mat &target, const cv::Mat &templ)
{
    return match(target, templ);
}

CalcResult CvTemplate::match(const cv::Mat &target, const cv::Mat &templ)
{
    // OpenCV swaps the two images when the template is the larger in both directions and
    // would report a meaningless place as found.
    if (templ.cols > target.cols || templ.rows > target.rows)
        EX_THROW(Exx::EX_VISION, QStringLiteral("template (%1 x %2) larger than target (%3 x %4).")
                                     .arg(templ.cols)
                                     .arg(templ.rows)
                                     .arg(target.cols)
                                     .arg(target.rows));

    cv::Mat scores;
    cv::matchTemplate(target, templ, scores, cv::TM_CCOEFF_NORMED);
    double minVal = 0.0;
    double maxVal = 0.0;
    cv::Point minLoc;
    cv::Point maxLoc;
    cv::minMaxLoc(scores, &minVal, &maxVal, &minLoc, &maxLoc);

    CalcResult result;
    // Integer halves: an odd size puts the centre on the lower pixel.
    result.x = float(templ.cols / 2 + maxLoc.x - target.cols / 2);
    result.y = float(templ.rows / 2 + maxLoc.y - target.rows / 2);
    result.score = float(1.0 - maxVal);
    result.angle = 0.0f;
    result.ok = true;
    result.text = fmt::format("({:f}, {:f}, ({}, {}), ({}, {}))", minVal, maxVal, minLoc.x, minLoc.y,
                              maxLoc.x, maxLoc.y);

    cv::cvtColor(target, result.image, cv::COLOR_GRAY2BGR);
    cv::rectangle(result.image, cv::Point((target.cols - templ.cols) / 2, (target.rows - templ.rows) / 2),
                  cv::Point((target.cols + templ.cols) / 2, (target.rows + templ.rows) / 2),
                  cv::Scalar(0, 255, 0), 3, cv::LINE_AA);
    cv::rectangle(result.image, maxLoc, cv::Point(maxLoc.x + templ.cols, maxLoc.y + templ.rows),
                  cv::Scalar(255, 0, 0), 3, cv::LINE_AA);
    return result;
}
