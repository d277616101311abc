#include "CvTemplate.h"

#include "core/Ex.h"

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include <QCoreApplication>

namespace {

// Below this correlation a window's best place is no proof that the part lies inside the
// window: the whole target is searched instead.
constexpr double trustedCorrelation = 0.5;

// The best top-left corner among the positions (inclusive), at full scale.
CvTemplate::Found bestIn(const cv::Mat &target, const cv::Mat &templ, const cv::Rect &positions)
{
    const cv::Mat area = target(cv::Rect(positions.x, positions.y, positions.width + templ.cols - 1,
                                         positions.height + templ.rows - 1));
    cv::Mat scores;
    cv::matchTemplate(area, templ, scores, cv::TM_CCOEFF_NORMED);
    CvTemplate::Found found;
    cv::minMaxLoc(scores, &found.minVal, &found.maxVal, &found.minLoc, &found.maxLoc);
    found.minLoc += positions.tl();
    found.maxLoc += positions.tl();
    return found;
}

// On an edge of inner that is not an edge of outer as well.
bool onInnerEdge(const cv::Point &p, const cv::Rect &inner, const cv::Rect &outer)
{
    return (p.x == inner.x && inner.x > outer.x) || (p.y == inner.y && inner.y > outer.y) ||
           (p.x == inner.br().x - 1 && inner.br().x < outer.br().x) ||
           (p.y == inner.br().y - 1 && inner.br().y < outer.br().y);
}

// How much a first pass may reduce the scale: a large template keeps enough detail at a
// quarter for one clear best place, and a small window is not worth two passes.
int coarseFactor(const cv::Mat &templ, const cv::Rect &positions)
{
    const int side = std::min(templ.cols, templ.rows);
    if (positions.width * positions.height < 32 * 32)
        return 1;
    if (side >= 192)
        return 4;
    if (side >= 96)
        return 2;
    return 1;
}

// The best top-left corner among the positions at 1/f of the scale, as a full-scale
// position. Whole cells of f x f pixels only, so a cell's corner maps back exactly.
cv::Point coarseBest(const cv::Mat &target, const cv::Mat &templ, const cv::Rect &positions, int f)
{
    const int tw = templ.cols / f * f;
    const int th = templ.rows / f * f;
    const int aw = (positions.width + templ.cols - 1) / f * f;
    const int ah = (positions.height + templ.rows - 1) / f * f;
    cv::Mat area;
    cv::Mat small;
    cv::resize(target(cv::Rect(positions.x, positions.y, aw, ah)), area, cv::Size(aw / f, ah / f), 0, 0,
               cv::INTER_AREA);
    cv::resize(templ(cv::Rect(0, 0, tw, th)), small, cv::Size(tw / f, th / f), 0, 0, cv::INTER_AREA);
    cv::Mat scores;
    cv::matchTemplate(area, small, scores, cv::TM_CCOEFF_NORMED);
    cv::Point loc;
    cv::minMaxLoc(scores, nullptr, nullptr, nullptr, &loc);
    return positions.tl() + loc * f;
}

} // namespace

CvTemplate::CvTemplate(const QString &name, QObject *parent) : Cv(parent), m_name(name)
{
    setObjectName(name);
}

CalcResult CvTemplate::calc(const cv::Mat &target, const cv::Mat &templ)
{
    return match(target, templ);
}

CalcResult CvTemplate::calcNear(const cv::Mat &target, const cv::Mat &templ, int reach)
{
    Found found = search(target, templ, reach);
    if (reach >= 0 && needsWholeSearch(found))
        found = search(target, templ, -1);
    return resultOf(target, templ.size(), found);
}

CalcResult CvTemplate::match(const cv::Mat &target, const cv::Mat &templ)
{
    return resultOf(target, templ.size(), search(target, templ, -1));
}

CvTemplate::Found CvTemplate::search(const cv::Mat &target, const cv::Mat &templ, int reach)
{
    // OpenCV swaps the two images when the template is the larger in both directions and
    // would report a meaningless place as found.
    if (templ.cols > target.cols || templ.rows > target.rows)
        EX_THROW(Exx::EX_VISION,
                 QCoreApplication::translate("XImage", "template (%1 x %2) larger than target (%3 x %4).")
                     .arg(templ.cols)
                     .arg(templ.rows)
                     .arg(target.cols)
                     .arg(target.rows));
    const cv::Rect all(0, 0, target.cols - templ.cols + 1, target.rows - templ.rows + 1);
    if (reach < 0) {
        Found found = bestIn(target, templ, all);
        found.whole = true;
        return found;
    }

    // The expected place is the one of a template cut from the centre of the target.
    reach = std::min(reach, std::max(target.cols, target.rows));
    const cv::Point expected(target.cols / 2 - templ.cols / 2, target.rows / 2 - templ.rows / 2);
    const cv::Rect window =
        cv::Rect(expected.x - reach, expected.y - reach, 2 * reach + 1, 2 * reach + 1) & all;
    Found found;
    if (const int f = coarseFactor(templ, window); f > 1) {
        // The coarse pass looks at the whole target: a part beyond the window shows there
        // as the best place, where the window alone could offer a lesser one (a row of
        // leads one pitch off) as its own best.
        const cv::Point coarse = coarseBest(target, templ, all, f);
        if (!window.contains(coarse))
            return search(target, templ, -1);
        // A coarse cell may be one off the best one: two cells each way cover it.
        const cv::Rect near = cv::Rect(coarse.x - 2 * f, coarse.y - 2 * f, 4 * f + 1, 4 * f + 1) & window;
        found = bestIn(target, templ, near);
        if (onInnerEdge(found.maxLoc, near, window))
            found = bestIn(target, templ, window);
    } else {
        found = bestIn(target, templ, window);
    }
    found.atWindowEdge = onInnerEdge(found.maxLoc, window, all);
    return found;
}

bool CvTemplate::needsWholeSearch(const Found &found)
{
    return !found.whole && (found.atWindowEdge || !(found.maxVal >= trustedCorrelation));
}

CalcResult CvTemplate::resultOf(const cv::Mat &target, const cv::Size &templ, const Found &found)
{
    CalcResult result;
    // Integer halves: an odd size puts the centre on the lower pixel.
    result.x = float(templ.width / 2 + found.maxLoc.x - target.cols / 2);
    result.y = float(templ.height / 2 + found.maxLoc.y - target.rows / 2);
    result.score = float(1.0 - found.maxVal);
    result.angle = 0.0f;
    result.ok = true;
    result.wholeSearch = found.whole;
    result.text = fmt::format("({:f}, {:f}, ({}, {}), ({}, {}))", found.minVal, found.maxVal, found.minLoc.x,
                              found.minLoc.y, found.maxLoc.x, found.maxLoc.y);

    cv::cvtColor(target, result.image, cv::COLOR_GRAY2BGR);
    cv::rectangle(result.image, cv::Point((target.cols - templ.width) / 2, (target.rows - templ.height) / 2),
                  cv::Point((target.cols + templ.width) / 2, (target.rows + templ.height) / 2),
                  cv::Scalar(0, 255, 0), 3, cv::LINE_AA);
    cv::rectangle(result.image, found.maxLoc,
                  cv::Point(found.maxLoc.x + templ.width, found.maxLoc.y + templ.height),
                  cv::Scalar(255, 0, 0), 3, cv::LINE_AA);
    return result;
}
