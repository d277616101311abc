#pragma once

#include "CalcResult.h"
#include "core/Ack.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <tuple>

class Config;

// A template matcher: finds a template inside a camera frame and reports where its
// centre lies relative to the frame's centre.
class Cv : public QObject {
    Q_OBJECT

public:
    explicit Cv(QObject *parent = nullptr);

    // The template given in advance, for matchers that prepare it; the others ignore it.
    virtual void setTemplate(const QImage &templ);
    // Both images 8-bit grey; the template no larger than the target.
    virtual CalcResult calc(const cv::Mat &target, const cv::Mat &templ) = 0;
    // The same match for a caller that can use only a result within reach pixels of the
    // target's centre in x and y: a matcher may look there first, as long as it reports
    // what the whole search would for every template found inside, and a template found
    // on the window's edge or found poorly is looked for in the whole target. A negative
    // reach is the whole target; the base always searches it.
    virtual CalcResult calcNear(const cv::Mat &target, const cv::Mat &templ, int reach);

    // The whole match for a caller that holds QImages, on the caller's thread. A null
    // image gives a null result image and a default Ack; OpenCV's errors pass through.
    // reach as for calcNear.
    std::tuple<QImage, Ack> calcW(const QImage &target, const QImage &templ, qint64 parcelId, qint64 nozzleId,
                                  int reach = -1);

    static QImage toGray8(const QImage &image);
    // An 8-bit single-channel matrix over the pixels of a Grayscale8 image (no copy).
    static cv::Mat matOfGray8(const QImage &gray);

    // The template names of the machine, in the order start-up creates their matchers.
    static QStringList templateNames();
    // The class the configuration value algo of group "cv" chooses, made with the name
    // and no parent: only "cv_algo_without_angle" gives the single-angle matcher.
    static Cv *create(const QString &name, const QString &algo);
    // One matcher per template name, in that order, each of the class its configured
    // value chooses.
    static QList<Cv *> createAll(Config &config);
};
