#pragma once

#include "Cv.h"

#include <opencv2/features2d.hpp>
#include <vector>

// ORB features of the template matched to those of the target's centre, and the
// homography between them. Keeps the target's features in members: one call at a time.
class CvFeature : public Cv {
    Q_OBJECT

public:
    explicit CvFeature(QObject *parent = nullptr);

    // Replaces the template's features; a null image leaves none.
    void setTemplate(const QImage &templ) override;
    // The template is used only for its size. Without features on either side the
    // result is empty; with one to three point pairs OpenCV's error passes through.
    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override;

private:
    std::vector<cv::KeyPoint> m_templKeyPoints;
    std::vector<cv::KeyPoint> m_targetKeyPoints;
    cv::Mat m_templDescriptors;
    cv::Mat m_targetDescriptors;
    cv::Ptr<cv::ORB> m_orb;
};
