/*
 * Finds a template by its ORB features instead of by correlation. The template's features are
 * extracted once and kept; each match extracts those of the target's central window, pairs the two
 * sets and fits a homography to the pairs. The template's corners, mapped through it, give the
 * offset and angle. setTemplate therefore has to run before calc, with the same template that calc
 * is given for its size.
 */
#include "CvFeature.h"

#include "core/Ex.h"

#include <QElapsedTimer>
#include <algorithm>
#include <fmt/format.h>
#include <iostream>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The format arrives at run time, so the compiler can't check it: it may use one placeholder, and
// a malformed one throws.
void logElapsed(const char *format, const QElapsedTimer &timer)
{
    qCInfo(lcX).noquote() << QString::fromStdString(fmt::format(fmt::runtime(format), timer.elapsed()));
}

std::vector<cv::Point> rounded(const std::vector<cv::Point2f> &points)
{
    std::vector<cv::Point> out;
    out.reserve(points.size());
    for (const cv::Point2f &p : points)
        out.emplace_back(cvRound(p.x), cvRound(p.y));
    return out;
}

} // namespace

// At most 500 features, none within 31 pixels of the border, so a template 62 pixels or less on a
// side yields none. Descriptors made from point pairs (the 2) are what calc's NORM_HAMMING fits; 3
// or 4 would need NORM_HAMMING2.
CvFeature::CvFeature(QObject *parent)
    : Cv(parent), m_orb(cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20))
{
}

void CvFeature::setTemplate(const QImage &templ)
{
    // Another format read as grey bytes would give features of noise.
    const QImage gray = toGray8(templ);
    // OpenCV leaves the outputs untouched for an empty image: the old template's
    // features would survive a null one.
    m_templKeyPoints.clear();
    m_templDescriptors.release();
    m_orb->detectAndCompute(matOfGray8(gray), cv::noArray(), m_templKeyPoints, m_templDescriptors);
}

CalcResult CvFeature::calc(const cv::Mat &target, const cv::Mat &templ)
{
    QElapsedTimer timer;
    timer.start();
    logElapsed("elapsed (-1): {}", timer);

    // The centre of the target, 100 pixels wider and higher than the template.
    const int w = std::min(target.cols, templ.cols + 100);
    const int h = std::min(target.rows, templ.rows + 100);
    // A target 640 wide and a template 200 wide give w = 300 and left = 170, which leaves 50
    // pixels of play on each side.
    int left = (target.cols - w) / 2;
    if (left < 1)
        left = 0;
    int top = (target.rows - h) / 2;
    if (top < 1)
        top = 0;
    const cv::Rect window(left, top, std::min(target.cols - left, w), std::min(target.rows - top, h));
    const cv::Mat roi = target(window).clone();

    m_targetKeyPoints.clear();
    m_targetDescriptors.release();
    m_orb->detectAndCompute(roi, cv::noArray(), m_targetKeyPoints, m_targetDescriptors);
    logElapsed("elapsed (0): {}", timer);

    // Cross-checking keeps a pair only if each descriptor is the other's nearest, which thins out
    // false pairs before the fit.
    std::vector<cv::DMatch> matches;
    if (!m_templDescriptors.empty() && !m_targetDescriptors.empty())
        cv::BFMatcher(cv::NORM_HAMMING, true).match(m_templDescriptors, m_targetDescriptors, matches);
    // Orders by distance, closest first; none is dropped.
    std::sort(matches.begin(), matches.end());

    std::vector<cv::Point2f> source;
    std::vector<cv::Point2f> destination;
    // The query side is the template and the train side the target, as passed to match; swapping
    // them would invert the homography.
    for (const cv::DMatch &match : matches) {
        source.push_back(m_templKeyPoints[size_t(match.queryIdx)].pt);
        destination.push_back(m_targetKeyPoints[size_t(match.trainIdx)].pt);
    }
    qCInfo(lcX).noquote() << QString::fromStdString(
        fmt::format("src points: {}, dst points: {}.", source.size(), destination.size()));
    if (source.empty() || destination.empty()) {
        std::cout << "findHomography target is empty." << std::endl;
        return {};
    }

    // Maps template pixels to window pixels. RANSAC counts pairs more than 5 pixels off as
    // outliers, and the matrix is empty if no model is found.
    const cv::Mat homography =
        cv::findHomography(source, destination, cv::RANSAC, 5.0, cv::noArray(), 2000, 0.995);
    logElapsed("elapsed (1): {}", timer);
    if (homography.empty()) {
        std::cout << "findHomography is empty." << std::endl;
        return {};
    }

    // Listed around the outline, so that polylines draws a quadrilateral and not a crossed shape.
    const std::vector<cv::Point2f> corners = {{0.0f, 0.0f},
                                              {0.0f, float(templ.rows - 1)},
                                              {float(templ.cols - 1), float(templ.rows - 1)},
                                              {float(templ.cols - 1), 0.0f}};
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(corners, mapped, homography);
    // A homography may skew the outline; the smallest enclosing rectangle reduces it to one centre
    // and one angle.
    const cv::RotatedRect box = cv::minAreaRect(mapped);

    CalcResult result;
    cv::cvtColor(roi, result.image, cv::COLOR_GRAY2BGR);
    // Where a centred template would lie: 300 against 200 pixels shifts it by 50. That outline is
    // drawn green, the found one magenta.
    const cv::Point2f shift((roi.cols - templ.cols) * 0.5f, (roi.rows - templ.rows) * 0.5f);
    std::vector<cv::Point2f> expected;
    for (const cv::Point2f &corner : corners)
        expected.push_back(corner + shift);
    cv::polylines(result.image, rounded(expected), true, cv::Scalar(0, 255, 0), 3, cv::LINE_AA);
    cv::polylines(result.image, rounded(mapped), true, cv::Scalar(255, 0, 255), 3, cv::LINE_AA);
    logElapsed("elapsed (3): {}", timer);

    // The window is centred in the target, so offsets from its centre hold for the target to
    // within half a pixel: a box centre at 160 of 300 gives 10.
    result.x = box.center.x - roi.cols * 0.5f;
    result.y = box.center.y - roi.rows * 0.5f;
    // The box angle lies in [0, 90): above 45 the box stands on its other side, and the
    // turn is the angle less a quarter turn, negative.
    result.angle = box.angle > 45.0f ? box.angle - 90.0f : box.angle;
    // A constant, not a measure of quality; ok says just that a homography was found.
    result.score = 0.0f;
    result.ok = true;
    return result;
}
