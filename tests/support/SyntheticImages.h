#pragma once

#include <QImage>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

// Grey pictures made in the test, the same for a given seed on every machine.
namespace synthetic {

// Uniform noise smoothed by a Gaussian of sigma blur (none at 0): every window of a
// few pixels is unlike every other, so a cut template has one best place.
inline cv::Mat texture(int cols, int rows, quint64 seed, double blur = 2.0)
{
    cv::Mat image(rows, cols, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    if (blur > 0.0)
        cv::GaussianBlur(image, image, cv::Size(0, 0), blur);
    return image;
}

// Flat blocks of random grey, cell pixels wide: sharp corners for feature detectors.
inline cv::Mat blocks(int cols, int rows, int cell, quint64 seed)
{
    cv::Mat coarse(rows / cell + 1, cols / cell + 1, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::resize(coarse, image, cv::Size(coarse.cols * cell, coarse.rows * cell), 0, 0, cv::INTER_NEAREST);
    return image(cv::Rect(0, 0, cols, rows)).clone();
}

// Turned by degrees about its centre, counter-clockwise on the screen (y downwards) for
// a positive angle, same size, black where nothing was. The matrix is written out here
// so that the matchers' own turning is checked against it.
inline cv::Mat turned(const cv::Mat &image, double degrees)
{
    const double a = degrees * CV_PI / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double cx = image.cols * 0.5;
    const double cy = image.rows * 0.5;
    const cv::Matx23d m(c, s, (1 - c) * cx - s * cy, -s, c, s * cx + (1 - c) * cy);
    cv::Mat out;
    cv::warpAffine(image, out, cv::Mat(m), image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
    return out;
}

// A part as the lower camera sees it on a nozzle: a dark field, a grey body of w x h
// pixels centred at (cx, cy) with a faint texture of its own, and a row of bright leads
// along each long side. Large enough pictures keep the body away from the borders.
inline cv::Mat chip(int cols, int rows, double cx, double cy, int w, int h, quint64 seed)
{
    cv::Mat image(rows, cols, CV_8UC1, cv::Scalar(18));
    const cv::Rect body(int(std::lround(cx - w * 0.5)), int(std::lround(cy - h * 0.5)), w, h);
    cv::Mat inside = image(body);
    texture(w, h, seed, 3.0).convertTo(inside, CV_8UC1, 0.25, 70.0);
    const int leads = std::max(3, w / 40);
    const int pitch = w / leads;
    for (int i = 0; i < leads; ++i) {
        const int x = body.x + i * pitch + pitch / 4;
        cv::rectangle(image, cv::Rect(x, body.y - h / 8, pitch / 2, h / 8), cv::Scalar(225), cv::FILLED);
        cv::rectangle(image, cv::Rect(x, body.y + h, pitch / 2, h / 8), cv::Scalar(225), cv::FILLED);
    }
    // An orientation mark: without it the part would look the same turned by 180 degrees.
    cv::circle(image, cv::Point(body.x + w / 6, body.y + h / 5), std::max(3, h / 12), cv::Scalar(150),
               cv::FILLED);
    return image;
}

// The picture moved by (dx, dy) pixels (fractions allowed) after being turned by degrees
// about (cx, cy), counter-clockwise on the screen for a positive angle; black where
// nothing was. The point (cx, cy) lands at (cx + dx, cy + dy).
inline cv::Mat moved(const cv::Mat &image, double dx, double dy, double degrees, double cx, double cy)
{
    const double a = degrees * CV_PI / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const cv::Matx23d m(c, s, (1 - c) * cx - s * cy + dx, -s, c, s * cx + (1 - c) * cy + dy);
    cv::Mat out;
    cv::warpAffine(image, out, cv::Mat(m), image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(0));
    return out;
}

// Brighter or darker by gain, with Gaussian noise of sigma grey levels added.
inline cv::Mat lit(const cv::Mat &image, double gain, double sigma, quint64 seed)
{
    cv::Mat noise(image.size(), CV_32FC1);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat out;
    image.convertTo(out, CV_32FC1, gain);
    out += noise;
    out.convertTo(out, CV_8UC1);
    return out;
}

inline QImage toQImage(const cv::Mat &grey)
{
    return QImage(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Grayscale8).copy();
}

} // namespace synthetic
