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
    CalcResult calcNear(const cv::Mat &target, const cv::Mat &templ, int reach) override;

    // The best place of the template and what the result reports of it.
    struct Found {
        // Top-left corner of the best place in the target.
        cv::Point maxLoc;
        double maxVal = 0.0;
        cv::Point minLoc;
        double minVal = 0.0;
        // Found on an edge of a window narrower than the target: the true best place may
        // lie beyond it.
        bool atWindowEdge = false;
        // The whole target was searched at full scale: nothing lies beyond.
        bool whole = false;
    };

    // The match itself, shared with the seven-angle matcher. A template larger than the
    // target in either direction is an EX_VISION error.
    static CalcResult match(const cv::Mat &target, const cv::Mat &templ);
    // The best place of the template's centre within reach pixels of the target's
    // centre in x and y (the whole target for a negative reach). A large template is
    // looked for in the whole target at a quarter or half of the scale first: a best place
    // outside the window is searched for in the whole target at full scale, one inside at
    // full scale around it, and in the whole window when it ends on the edge of that
    // neighbourhood.
    static Found search(const cv::Mat &target, const cv::Mat &templ, int reach);
    // The result of a found place: offsets, score, text and the annotated target.
    static CalcResult resultOf(const cv::Mat &target, const cv::Size &templ, const Found &found);
    // A window's best place that cannot be trusted to be the whole target's.
    static bool needsWholeSearch(const Found &found);

private:
    QString m_name;
};
