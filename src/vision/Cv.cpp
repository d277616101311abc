/*
 * Runs a matcher on QImages and packs its answer for the caller, and builds the configured set of
 * matchers. Both images are turned to 8-bit grey, wrapped as matrices without a copy and handed to
 * the subclass's search. Its offsets, angle and score then go into an Ack, and its annotated
 * picture into a QImage.
 */
#include "Cv.h"

#include "CvTemplate.h"
#include "CvTemplateWithAngle.h"
#include "core/Config.h"
#include "core/Ex.h"

#include <QElapsedTimer>
#include <fmt/format.h>

Cv::Cv(QObject *parent) : QObject(parent) {}

void Cv::setTemplate(const QImage &) {}

CalcResult Cv::calcNear(const cv::Mat &target, const cv::Mat &templ, int)
{
    return calc(target, templ);
}

std::tuple<QImage, Ack> Cv::calcW(const QImage &target, const QImage &templ, qint64 parcelId, qint64 nozzleId,
                                  int reach)
{
    qCDebug(lcX) << "calcW" << target.isNull() << templ.isNull() << parcelId << nozzleId;
    if (target.isNull()) {
        qCCritical(lcX) << "target.isNull()";
        return {QImage(), Ack()};
    }
    if (templ.isNull()) {
        qCCritical(lcX) << "templ.isNull()";
        return {QImage(), Ack()};
    }

    // Started before the grey conversion, so the time in the Ack covers conversion and match, but
    // not the copy of the result image.
    QElapsedTimer timer;
    timer.start();
    // The copies keep the pixels alive and unchanged while the matrices point into them.
    const QImage target8 = toGray8(target);
    const QImage templ8 = toGray8(templ);
    // A reach of 0 still counts as a window and goes to calcNear; just negative values ask for the
    // whole search.
    const CalcResult result = reach < 0 ? calc(matOfGray8(target8), matOfGray8(templ8))
                                        : calcNear(matOfGray8(target8), matOfGray8(templ8), reach);
    qCDebug(lcX) << "nozzle" << nozzleId << "parcelId" << parcelId << result.x << result.y << result.angle
                 << result.score << result.ok << result.text.c_str();

    Ack ack;
    ack.setX(result.x);
    ack.setY(result.y);
    ack.setA(result.angle);
    ack.setQ(result.score);
    ack.setR(result.ok);
    ack.setUsed(qint32(timer.elapsed()));
    ack.setParcelId(qint32(parcelId));
    ack.setNozzleId(qint32(nozzleId));
    ack.setTs(QDateTime::currentDateTime());
    // Built from the timestamp, so setTs has to come first.
    ack.setCvId(ack.ts().toString(Qt::TextDate));
    qCDebug(lcX).noquote() << QString::fromStdString(
        fmt::format("calcW done, parcel {}, nozzle: {}, used: {} ms.", parcelId, nozzleId, ack.used()));

    // Stays null when the matcher drew nothing. Otherwise the inner QImage just borrows the
    // matrix's pixels, which die with result on return, so the deep copy is needed.
    QImage image;
    if (!result.image.empty())
        image = QImage(result.image.data, result.image.cols, result.image.rows, int(result.image.step),
                       QImage::Format_BGR888)
                    .copy();
    return {image, ack};
}

QImage Cv::toGray8(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The matrix owns nothing: gray must outlive it, and nobody may write through it, as the const is
// cast away. Rows are padded to 4 bytes in images Qt allocates, so a width of 101 has a step of
// 104.
cv::Mat Cv::matOfGray8(const QImage &gray)
{
    // constBits: a shared image must not detach into a copy just to be read.
    return cv::Mat(gray.height(), gray.width(), CV_8UC1, const_cast<uchar *>(gray.constBits()),
                   size_t(gray.bytesPerLine()));
}

QStringList Cv::templateNames()
{
    return {QStringLiteral("RefPoint"),  QStringLiteral("Ring"),       QStringLiteral("SocketCell"),
            QStringLiteral("FootPrint"), QStringLiteral("ReelInCell"), QStringLiteral("ReelOutCell"),
            QStringLiteral("Identity"),  QStringLiteral("NGCorner"),   QStringLiteral("BareNozzle"),
            QStringLiteral("CPKMark"),   QStringLiteral("RallyPoint"), QStringLiteral("OnTheFly"),
            QStringLiteral("OnTheFlyR")};
}

// The matcher has no parent, so the caller has to delete it or give it one.
Cv *Cv::create(const QString &name, const QString &algo)
{
    // An exact, case-sensitive comparison: an empty or misspelt value ends up with the angle
    // matcher.
    if (algo == QLatin1String("cv_algo_without_angle"))
        return new CvTemplate(name, nullptr);
    return new CvTemplateWithAngle(name, nullptr);
}

QList<Cv *> Cv::createAll(Config &config)
{
    QList<Cv *> matchers;
    for (const QString &name : templateNames()) {
        const QString algo = config.cvAlgo(name);
        qCDebug(lcX) << name << algo;
        matchers.append(create(name, algo));
    }
    return matchers;
}
