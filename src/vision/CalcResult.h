#pragma once

#include <opencv2/core/mat.hpp>
#include <string>

// What one template match found. A value-initialised result is the empty one: no image,
// all numbers 0, not ok, no text.
struct CalcResult {
    // A BGR copy of the searched image with the expected and the found place drawn in.
    cv::Mat image;
    // Offset of the found template centre from the target centre, in pixels, y downwards.
    float x = 0.0f;
    float y = 0.0f;
    // Degrees.
    float angle = 0.0f;
    // Lower is better.
    float score = 0.0f;
    bool ok = false;
    // The call searched the whole target, not only a window about the expected place: no
    // window was asked for, or the window's best could not be trusted (at any angle).
    bool wholeSearch = false;
    std::string text;
};
