#pragma once

#include "Cv.h"

#include <QString>

// Normalised cross-correlation of the template at one angle over the whole target.
class CvTemplate : public Cv {
    Q_OBJECT

public:
    CvTemplate(const QString &name, QObject *parent = nullptr);

    QString name() const { return m_name; }

    // Reads no member: any number of calls may run at once.
    CalcResult calc(const cv::Mat &target, const cv::Mat &templ) override;

    // The match itself, shared with the seven-angle matcher. A template larger than the
    // target in either direction is an EX_VISION error.
    static CalcResult match(const cv::Mat &target, const cv::Mat &templ);

private:
    QString m_name;
};
