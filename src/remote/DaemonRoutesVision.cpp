/*
 * Answers the HTTP routes that choose the current scene, set or read the template window's size,
 * and teach or fetch the template image. A handler first looks up the vision hub and answers 404
 * when there is none, then checks the query, and only then hands work to the hub's thread through
 * RouteHop. Values come back through locals captured by reference, which are read only after the
 * hop reports that it ran; otherwise the busy answer goes out. Small helpers build the answers, so
 * setting and reading a size or a template give the same JSON shape.
 */
#include "DaemonRoutesVision.h"

#include "Daemon.h"
#include "RouteHop.h"
#include "core/ObjectRegistry.h"
#include "vision/XImage.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QMetaEnum>
#include <QUrlQuery>

namespace {

using Status = QHttpServerResponder::StatusCode;

// The scene records belong to the hub's thread, where its matchers and the operator
// change them too: every read and write of the current scene hops there.
XImage *hub()
{
    // Null both when nothing is registered and when the registered object is not an XImage, so
    // callers must test the result before hopping to it.
    return dynamic_cast<XImage *>(objectRegistry.imageVision);
}

QHttpServerResponse noHub()
{
    qCWarning(lcX) << "no vision hub";
    return Daemon::jsonAnswer({{QStringLiteral("error"), QStringLiteral("no vision hub")}}, Status::NotFound);
}

// The refusal carries both accepted forms, a number under id or an enumerator name under snr, so a
// client can correct its query from the answer alone.
QHttpServerResponse badSnr(const QString &error)
{
    return Daemon::badRequest(
        {{QStringLiteral("error"), error},
         {QStringLiteral("valid_payloads"),
          QJsonArray{QJsonObject{{QStringLiteral("id"), 4}},
                     QJsonObject{{QStringLiteral("snr"), QStringLiteral("SNR_FOOTPRINT")}}}}});
}

// The scene number of an enumerator name, exactly as written; -1 for any other text.
int snrOfName(const QString &name)
{
    const QMetaEnum snrs = QMetaEnum::fromType<Snrr::SNR>();
    for (int i = 0; i < snrs.keyCount(); ++i)
        if (name == QLatin1String(snrs.key(i)))
            return snrs.value(i);
    return -1;
}

QHttpServerResponse sizeAnswer(QSizeF size)
{
    return Daemon::jsonAnswer(
        {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}});
}

QHttpServerResponse templAnswer(const QImage &image)
{
    return Daemon::jsonAnswer({{QStringLiteral("templ"), Daemon::imageToDataUrl(image, "PNG")}});
}

} // namespace

namespace VisionRoutes {

QHttpServerResponse setSnr(const RouteCall &call)
{
    XImage *vision = hub();
    if (!vision)
        return noHub();
    const QUrlQuery query(call.request.url());
    qCDebug(lcX).noquote() << "snr request:" << outsideText(query.toString(QUrl::FullyDecoded));
    // When both items are present snr wins and id is ignored. An id that is not a decimal number
    // reads as 0 and goes on to the range check like any other number.
    int number = 0;
    if (query.hasQueryItem(QStringLiteral("snr")))
        number = snrOfName(query.queryItemValue(QStringLiteral("snr"), QUrl::FullyDecoded));
    else if (query.hasQueryItem(QStringLiteral("id")))
        number = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).toInt(nullptr, 10);
    else
        return badSnr(QStringLiteral("no snr and id"));
    // Names and numbers pass the same check, with SNR_LAST itself excluded. The cast to the enum
    // in the hop below relies on it.
    if (number < Snrr::SNR_NONE || number >= Snrr::SNR_LAST)
        return badSnr(QStringLiteral("bad id (%1)").arg(number));
    // On the hub's thread, as its own hop (onNewSnr) would carry it, within the request's bound.
    if (!RouteHop::run(call, vision, [vision, number] { vision->onNewSnr(Snrr::SNR(number)); }))
        return RouteHop::busy(call, vision);
    return Daemon::jsonAnswer({{QStringLiteral("snr"), qint32(vision->snrName())}});
}

QHttpServerResponse snr(const RouteCall &)
{
    XImage *vision = hub();
    if (!vision)
        return noHub();
    return Daemon::jsonAnswer({{QStringLiteral("snr"), qint32(vision->snrName())}});
}

QHttpServerResponse setTemplSize(const RouteCall &call)
{
    XImage *vision = hub();
    if (!vision)
        return noHub();
    const QUrlQuery query(call.request.url());
    if (!query.hasQueryItem(QStringLiteral("width")))
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("no width")}});
    if (!query.hasQueryItem(QStringLiteral("height")))
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("no height")}});
    // The window is cut out of one camera frame.
    constexpr int frameSide = 1024;
    // Both sides are checked before the hop, so a bad height never leaves a new width applied. For
    // example, width=1024 passes, while 0, 1025 and 12.5 are refused with the text as it was sent.
    int sides[2] = {};
    const QString names[2] = {QStringLiteral("width"), QStringLiteral("height")};
    for (int i = 0; i < 2; ++i) {
        const QString text = query.queryItemValue(names[i], QUrl::FullyDecoded);
        bool ok = false;
        sides[i] = text.toInt(&ok, 10);
        if (!ok || sides[i] < 1 || sides[i] > frameSide)
            return Daemon::badRequest(
                {{QStringLiteral("error"),
                  QStringLiteral("bad %1 (%2): 1 to %3").arg(names[i], outsideText(text)).arg(frameSide)}});
    }
    const int width = sides[0];
    const int height = sides[1];
    QSizeF size;
    if (!RouteHop::run(call, vision, [vision, width, height, &size] {
            vision->setOuter(QSizeF(width, height));
            // Read back in the same turn as the change, so the answer tells the size the hub holds
            // after it rather than echoing the request.
            size = vision->outer();
        }))
        return RouteHop::busy(call, vision);
    return sizeAnswer(size);
}

QHttpServerResponse templSize(const RouteCall &call)
{
    XImage *vision = hub();
    if (!vision)
        return noHub();
    QSizeF size;
    if (!RouteHop::read(vision, [vision, &size] { size = vision->outer(); }))
        return RouteHop::busy(call, vision);
    return sizeAnswer(size);
}

QHttpServerResponse train(const RouteCall &call)
{
    XImage *vision = hub();
    if (!vision)
        return noHub();
    // Nothing taught is no success: the client learns why, the template it had stays.
    QString refusal;
    QImage taught;
    if (!RouteHop::run(call, vision, [vision, &refusal, &taught] {
            refusal = vision->teach();
            // The image is fetched in the same turn as the teaching, so no other work on the hub's
            // thread can replace the template in between.
            if (refusal.isEmpty())
                taught = vision->templ();
        }))
        return RouteHop::busy(call, vision);
    // The hop itself succeeded here, so a refusal to teach is answered as 409 with the hub's
    // reason, distinct from the busy answer.
    if (!refusal.isEmpty())
        return Daemon::jsonAnswer({{QStringLiteral("error"), refusal}}, Status::Conflict);
    return templAnswer(taught);
}

QHttpServerResponse templ(const RouteCall &call)
{
    XImage *vision = hub();
    if (!vision)
        return noHub();
    QImage image;
    if (!RouteHop::read(vision, [vision, &image] { image = vision->templ(); }))
        return RouteHop::busy(call, vision);
    return templAnswer(image);
}

} // namespace VisionRoutes
