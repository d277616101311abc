#pragma once

#include <QImage>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

inline QImage toQImage(const cv::Mat &grey)
{
    return QImage(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Grayscale8).copy();
}

} // namespace synthetic
