/*
 * Asks the programmer server over HTTP and turns the asynchronous reply into a blocking call. A
 * caller enters transW on its own thread; exchange has onDev send the request on the client's
 * thread, then waits until onNamFinished stores a body or a failure under replyGate and wakes it.
 * Each exchange has a number, carried by its replies, so an answer to one already given up is
 * dropped. The free functions at the end build addresses, call transW and read the JSON. The
 * clients' thread must be running its event loop before the first call.
 */
#include "Dev.h"

#include "core/ActiveObject.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

// The entries are null until devTablesCreate fills them.
std::array<DevTable, DEV_KINDS> devTables{};

namespace {

// Name of the dynamic property that carries the exchange number on each reply; onNamFinished and
// abandon match replies by it.
constexpr char exchangeProperty[] = "devExchange";
// Redirects followed within one exchange; a chain any longer is taken for a loop.
constexpr int redirectHopLimit = 3;
// One exchange as a whole may take this many transfer timeouts.
constexpr int exchangeLimitFactor = 5;
// A reply object kept as an object while it is small, else as cut text.
QJsonValue outsideObject(const QJsonObject &object)
{
    // The limit is compared with the compact form, the same text that is cut when the object is
    // too large.
    const QByteArray compact = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (compact.size() <= outsideTextLimit)
        return object;
    return outsideText(compact);
}

// With no active object registered, nothing counts as halting.
bool isHalting()
{
    return objectRegistry.activeObject && objectRegistry.activeObject->isHalting();
}

QString errorName(QNetworkReply::NetworkError code)
{
    // valueToKey answers null for a number the enum does not list, hence the fallback name.
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return QString::fromLatin1(key ? key : "UnknownError");
}

// Falls back to port 8080 on the local machine when no options are registered. A mask of 5 is
// appended as the query "mask=5"; without a mask there is no query at all.
QUrl composeUrl(const QString &path, std::optional<int> mask = std::nullopt)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    const Option *option = objectRegistry.option;
    url.setHost(option ? option->progHost() : QStringLiteral("localhost"));
    url.setPort(option ? option->progPort() : 8080);
    url.setPath(path);
    if (mask) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("mask"), QString::number(*mask));
        url.setQuery(query);
    }
    return url;
}

// Unit 3 and "status" give a path ending in device/3/status.
QString sitePath(const char *call, int unit)
{
    return QStringLiteral("/api/v2/json/device/%1/%2").arg(unit).arg(QLatin1String(call));
}

// JSON that is not an object, such as an array, becomes an empty object, so a caller looking for
// its key reports the key as missing.
QJsonObject replyObject(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

// A value that is not a string keeps its key but reads as an empty string: {"a":"x","b":5} gives a
// = "x" and b = "".
QMap<QString, QVariant> textMap(const QByteArray &body)
{
    const QJsonObject object = replyObject(body);
    QMap<QString, QVariant> map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
    return map;
}

QMap<QString, QVariant> fConfLike(const char *path, Dev *dev)
{
    return textMap(dev->transW(composeUrl(QStringLiteral("/api/v2/json/device/") + QLatin1String(path))));
}

// An element that is not a boolean reads as false and keeps its place, so indexes still match the
// reply: [true, 1, false] gives true, false, false.
QList<bool> boolList(const QJsonArray &array)
{
    QList<bool> list;
    list.reserve(array.size());
    for (const QJsonValue &value : array)
        list.append(value.isBool() && value.toBool());
    return list;
}

} // namespace

// The access manager is a child of this object, so moveToThread carries it along and its replies
// are served on the client's thread.
Dev::Dev(QObject *parent) : QObject(parent), nam(new QNetworkAccessManager(this))
{
    connect(nam, &QNetworkAccessManager::authenticationRequired, this, &Dev::onNamAuthenticationRequired);
#if QT_CONFIG(ssl)
    connect(nam, &QNetworkAccessManager::encrypted, this, &Dev::onNamEncrypted);
    connect(nam, &QNetworkAccessManager::preSharedKeyAuthenticationRequired, this,
            &Dev::onNamPreSharedKeyAuthenticationRequired);
    connect(nam, &QNetworkAccessManager::sslErrors, this, &Dev::onNamSslErrors);
#endif
    connect(nam, &QNetworkAccessManager::finished, this, &Dev::onNamFinished);
    connect(nam, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &Dev::onNamProxyAuthenticationRequired);
    // The emitter sleeps until onDev has returned. Emitting on the client's own thread would
    // therefore deadlock, which exchange checks for first.
    connect(this, &Dev::dev, this, &Dev::onDev, Qt::BlockingQueuedConnection);
    // Taken once: the clients are made before the operator's options are loaded.
    nam->setTransferTimeout(objectRegistry.option ? objectRegistry.option->devNetworkTimeout() : 10000);
    // With the default of 10000 ms the whole exchange may take 50000 ms, redirects included. The
    // lower bound of 1 keeps the limit positive, since a negative time would never expire.
    exchangeLimitMs = exchangeLimitFactor * std::max(nam->transferTimeout(), 1);
}

// Locked because onCfgUpdated may edit the stored address on the client's thread at the same
// moment.
void Dev::setUrl(const QUrl &address)
{
    QMutexLocker lock(&urlLock);
    url = address;
}

// Repeats the request for the stored address. transLock is held for the whole exchange, so one
// client serves one caller at a time and others queue here.
QByteArray Dev::transW()
{
    QMutexLocker trans(&transLock);
    return exchange();
}

QByteArray Dev::transW(const QUrl &address)
{
    QMutexLocker trans(&transLock);
    // Set only after transLock is taken, so another caller of this overload cannot replace the
    // address before the exchange copies it.
    setUrl(address);
    return exchange();
}

// Runs one request from start to end on the caller's thread and returns the body or throws. The
// caller must already hold transLock, because body, failure and the exchange number serve a single
// exchange.
QByteArray Dev::exchange()
{
    if (QThread::currentThread() == thread())
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("Dev::transW called on its own thread."));
    {
        QMutexLocker lock(&urlLock);
        // A private copy, so a change of options during the exchange does not alter its address.
        // onDev reads it while this thread is blocked in the signal.
        exchangeUrl = url;
    }
    const QString address = exchangeUrl.toString();
    EntryRaiiObject_dyn trace(QStringLiteral("Trans: %1").arg(address));
    QElapsedTimer elapsed;
    elapsed.start();
    quint64 id = 0;
    {
        QMutexLocker gate(&replyGate);
        body.clear();
        failure.reset();
        // Old results are cleared and the new number is taken under one lock, so a late reply
        // cannot slip its data in between.
        id = ++exchangeId;
    }
    // A halt that was requested before the exchange began does not end it: a halted
    // machine may still be asked about; a halt during the wait does.
    const bool haltedBefore = isHalting();
    // Started before the signal, so time spent waiting for the client's thread counts towards the
    // limit.
    const QDeadlineTimer limit(exchangeLimitMs);
    // Returns once the request is sent, not once it is answered. replyGate must be free here,
    // because onDev locks it while this thread is blocked.
    emit dev();

    QMutexLocker gate(&replyGate);
    // The number is tested before the first wait, so a reply that finished before the gate was
    // taken is not missed.
    while (handledId != id) {
        if (!haltedBefore && isHalting()) {
            // Moving the number on makes onNamFinished ignore the late reply. If exchange 7 is
            // given up the number becomes 8, and the next exchange is 9.
            ++exchangeId;
            gate.unlock();
            abandon(id);
            EX_THROW(Exx::EX_USER_HALT,
                     QCoreApplication::translate("Device", "User Halting, aborted at (%1)").arg(address));
        }
        if (limit.hasExpired()) {
            ++exchangeId;
            // Built while the gate is still held, because networkFailure reads redirectUrl, which
            // the client's thread writes under it.
            const Ex ex = networkFailure(
                exchangeUrl, {}, int(QNetworkReply::OperationCanceledError),
                QCoreApplication::translate("Device", "No whole reply within %1 ms.").arg(exchangeLimitMs));
            gate.unlock();
            abandon(id);
            qCCritical(lcX) << ex;
            throw ex;
        }
        // The wait releases the gate so onNamFinished can store its result. Neither a halt nor the
        // deadline wakes this condition, so the 50 ms bound is what gets them noticed.
        replyHandled.wait(&replyGate, 50);
    }
    if (failure) {
        // The failure was recorded on the client's thread; it is thrown here so that it reaches
        // the caller who asked.
        const Ex ex = *failure;
        failure.reset();
        throw ex;
    }
    const QByteArray result = body;
    gate.unlock();
    qCDebug(lcX).noquote() << elapsed.elapsed() << "ms; " << address << outsideText(result);
    return result;
}

// Queued, because the replies live on the client's thread and must be aborted there. The caller
// does not wait for it.
void Dev::abandon(quint64 id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // Replies are children of their manager. Matching the number spares a newer exchange
            // that may have started by the time this runs; the aborted reply still passes through
            // onNamFinished, which deletes it.
            const auto replies = nam->findChildren<QNetworkReply *>();
            for (QNetworkReply *pending : replies) {
                if (pending->property(exchangeProperty).toULongLong() == id && pending->isRunning())
                    pending->abort();
            }
        },
        Qt::QueuedConnection);
}

// Changes only host and port of the stored address; path and query stay. It matters to transW
// without an argument, since composeUrl reads the options anew for each address.
void Dev::onCfgUpdated()
{
    const Option *option = objectRegistry.option;
    if (!option)
        return;
    QMutexLocker lock(&urlLock);
    url.setHost(option->progHost());
    url.setPort(option->progPort());
}

void Dev::onAboutToClose()
{
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onBytesWritten(qlonglong bytes)
{
    Q_UNUSED(bytes);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onChannelBytesWritten(int channel, qlonglong bytes)
{
    Q_UNUSED(channel);
    Q_UNUSED(bytes);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onChannelReadyRead(int channel)
{
    Q_UNUSED(channel);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onReadChannelFinished() {}

void Dev::onReadyRead()
{
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Q_UNUSED(bytesReceived);
    Q_UNUSED(bytesTotal);
}

void Dev::onEncrypted()
{
    qCDebug(lcX) << Q_FUNC_INFO;
}

// Only logs. The failure the caller receives is made in onNamFinished when the same reply
// finishes. A page not found, code 203, logs the error name and then the address on a second line.
void Dev::onErrorOccurred(QNetworkReply::NetworkError code)
{
    const QString name = errorName(code);
    const auto *source = qobject_cast<QNetworkReply *>(sender());
    const QUrl address = source ? source->request().url() : QUrl();
    const int value = int(code);
    if (value == 0)
        qCDebug(lcX) << "QNetworkReply" << name;
    else if (value >= 101 && value <= 199)
        qCCritical(lcX) << address << "QNetworkReply" << name;
    else if ((value >= 201 && value <= 299) || (value >= 301 && value <= 399)) {
        qCCritical(lcX) << "QNetworkReply" << name;
        qCCritical(lcX) << "url" << address;
    } else
        qCCritical(lcX) << "QNetworkReply" << name;
}

void Dev::onFinished() {}

void Dev::onMetaDataChanged()
{
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator *authenticator)
{
    Q_UNUSED(authenticator);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onRedirectAllowed()
{
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onRedirected(QUrl target)
{
    QMutexLocker gate(&replyGate);
    redirectUrl = target;
}

void Dev::onRequestSent()
{
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onSocketStartedConnecting() {}

void Dev::onSslErrors(QList<QSslError> errors)
{
    Q_UNUSED(errors);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    Q_UNUSED(bytesSent);
    Q_UNUSED(bytesTotal);
}

void Dev::onNamAuthenticationRequired(QNetworkReply *source, QAuthenticator *authenticator)
{
    Q_UNUSED(source);
    Q_UNUSED(authenticator);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onNamEncrypted(QNetworkReply *source)
{
    Q_UNUSED(source);
    qCDebug(lcX) << Q_FUNC_INFO;
}

// Judges each finished reply on the client's thread: follow a redirect, record a failure or accept
// the body. Unless another hop is sent, it ends by marking the exchange handled, without which the
// caller waits until its limit.
void Dev::onNamFinished(QNetworkReply *source)
{
    // The manager leaves deletion to its user. It is deferred because the reply is still in use in
    // this slot.
    source->deleteLater();
    const quint64 id = source->property(exchangeProperty).toULongLong();
    QMutexLocker gate(&replyGate);
    // Covers both a reply whose exchange was given up and a second finish of one already handled.
    if (id != exchangeId || handledId == id) {
        qCDebug(lcX) << "Reply of an abandoned exchange ignored:" << source->request().url();
        return;
    }
    const QByteArray data = source->readAll();
    const QUrl from = source->request().url();
    const QVariant location = source->attribute(QNetworkRequest::RedirectionTargetAttribute);
    // With manual redirects, a redirect arrives as a reply without error that carries a target
    // address.
    const bool redirected = source->error() == QNetworkReply::NoError && location.isValid();
    bool transported = source->error() == QNetworkReply::NoError && !redirected;
    if (redirected) {
        // Followed here, within the exchange, so a run is never sent twice for one call
        // and a redirect body is never taken for the reply. The programmer server is
        // believed at its own address only.
        const QUrl to = from.resolved(location.toUrl());
        redirectUrl = to;
        // port(80) fills in a port left out, so an address with an explicit port 80 and one
        // without any count as the same origin.
        const bool sameOrigin =
            to.scheme() == from.scheme() && to.host() == from.host() && to.port(80) == from.port(80);
        // Three redirects are followed, with the counter at 0, 1 and 2; a fourth is refused.
        if (sameOrigin && redirectHops < redirectHopLimit) {
            ++redirectHops;
            gate.unlock();
            // Sent under the same number and without touching handledId, so the caller goes on
            // waiting as for one request.
            send(to, id);
            return;
        }
        // A redirect within the origin gets this far only when the hop limit is used up.
        const bool tooMany = sameOrigin;
        if (!sameOrigin)
            qCWarning(lcX).noquote() << "Redirect to another host refused:" << outsideText(to.toString());
        const Ex ex = networkFailure(
            from, data,
            int(tooMany ? QNetworkReply::TooManyRedirectsError : QNetworkReply::InsecureRedirectError),
            tooMany ? QStringLiteral("More than %1 redirects.").arg(redirectHopLimit)
                    : QStringLiteral("Redirect to another host refused."));
        qCCritical(lcX) << ex;
        failure = ex;
    } else if (!transported) {
        const Ex ex = networkFailure(from, data, int(source->error()), source->errorString());
        qCCritical(lcX) << ex;
        failure = ex;
    } else {
        // Parsed only to check the syntax; the callers parse the bytes again. An empty body fails
        // this check as well.
        QJsonParseError parseError;
        QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            const Ex ex =
                exMake(Exx::EX_DEVICE_BADACK, QStringLiteral("Programmer Communication Error."),
                       QJsonObject{{QStringLiteral("data"), outsideText(data)}}, __FILE__, __LINE__);
            qCCritical(lcX) << ex;
            failure = ex;
        }
        body = data;
    }
    // Set after body and failure and under the same lock, so a caller that sees its number also
    // sees the finished result.
    handledId = id;
    replyHandled.wakeAll();
    gate.unlock();
    // Emitted after the gate is released, so a connected slot may take it. A reply with broken
    // JSON did arrive and is announced too, though the caller gets an exception.
    if (transported)
        emit done(data);
}

void Dev::onNamPreSharedKeyAuthenticationRequired(QNetworkReply *source,
                                                  QSslPreSharedKeyAuthenticator *authenticator)
{
    Q_UNUSED(source);
    Q_UNUSED(authenticator);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onNamProxyAuthenticationRequired(QNetworkProxy proxy, QAuthenticator *authenticator)
{
    Q_UNUSED(proxy);
    Q_UNUSED(authenticator);
    qCDebug(lcX) << Q_FUNC_INFO;
}

void Dev::onNamSslErrors(QNetworkReply *source, QList<QSslError> errors)
{
    Q_UNUSED(source);
    Q_UNUSED(errors);
    qCDebug(lcX) << Q_FUNC_INFO;
}

// Only builds the record; logging and throwing are left to the caller, who must hold replyGate
// because redirectUrl is read here.
Ex Dev::networkFailure(const QUrl &address, const QByteArray &data, int code, const QString &text) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    const QJsonValue attachedData = parseError.error == QJsonParseError::NoError
                                        ? outsideObject(document.object())
                                        : QJsonValue(outsideText(data));
    return exMake(Exx::EX_DEVICE_NETWORK, QStringLiteral("Programmer Communication Error."),
                  QJsonObject{{QStringLiteral("url"), address.toString()},
                              {QStringLiteral("data"), attachedData},
                              {QStringLiteral("code"), code},
                              {QStringLiteral("string"), outsideText(text)},
                              {QStringLiteral("redirect"), outsideText(redirectUrl.toString())}},
                  __FILE__, __LINE__);
}

void Dev::onDev()
{
    quint64 id = 0;
    {
        QMutexLocker gate(&replyGate);
        id = exchangeId;
    }
    // Starts afresh for each exchange. The counter is used on the client's thread alone and needs
    // no lock.
    redirectHops = 0;
    send(exchangeUrl, id);
}

// Serves both the first request and each followed redirect. Must run on the client's thread, where
// the access manager lives.
void Dev::send(const QUrl &address, quint64 id)
{
    QNetworkRequest request(address);
    // Redirects come back as replies and are judged in onNamFinished.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *sent = nam->get(request);
    // The follow-up of a redirect gets the same number as the first request, so abandon finds
    // whichever of them is pending.
    sent->setProperty(exchangeProperty, id);
    connect(sent, &QNetworkReply::aboutToClose, this, &Dev::onAboutToClose);
    connect(sent, &QNetworkReply::bytesWritten, this, &Dev::onBytesWritten);
    connect(sent, &QNetworkReply::channelBytesWritten, this, &Dev::onChannelBytesWritten);
    connect(sent, &QNetworkReply::channelReadyRead, this, &Dev::onChannelReadyRead);
    connect(sent, &QNetworkReply::readChannelFinished, this, &Dev::onReadChannelFinished);
    connect(sent, &QNetworkReply::readyRead, this, &Dev::onReadyRead);
    connect(sent, &QNetworkReply::downloadProgress, this, &Dev::onDownloadProgress);
#if QT_CONFIG(ssl)
    connect(sent, &QNetworkReply::encrypted, this, &Dev::onEncrypted);
    connect(sent, &QNetworkReply::preSharedKeyAuthenticationRequired, this,
            &Dev::onPreSharedKeyAuthenticationRequired);
    connect(sent, &QNetworkReply::sslErrors, this, &Dev::onSslErrors);
#endif
    connect(sent, &QNetworkReply::errorOccurred, this, &Dev::onErrorOccurred);
    connect(sent, &QNetworkReply::finished, this, &Dev::onFinished);
    connect(sent, &QNetworkReply::metaDataChanged, this, &Dev::onMetaDataChanged);
    connect(sent, &QNetworkReply::redirectAllowed, this, &Dev::onRedirectAllowed);
    connect(sent, &QNetworkReply::redirected, this, &Dev::onRedirected);
    connect(sent, &QNetworkReply::requestSent, this, &Dev::onRequestSent);
    connect(sent, &QNetworkReply::socketStartedConnecting, this, &Dev::onSocketStartedConnecting);
    connect(sent, &QNetworkReply::uploadProgress, this, &Dev::onUploadProgress);
    reply = sent;
}

// Call it once, before any client is used: a second call would overwrite the pointers without
// deleting the earlier clients.
void devTablesCreate(QThread *threadDev)
{
    for (DevTable &table : devTables) {
        for (Dev *&entry : table) {
            // Made without a parent, since an object that has one cannot be moved to another
            // thread.
            entry = new Dev;
            entry->moveToThread(threadDev);
            if (objectRegistry.option)
                QObject::connect(objectRegistry.option, &Option::updated, entry, &Dev::onCfgUpdated);
        }
    }
}

// Sends the same request as fConf and returns the same kind of map.
QMap<QString, QVariant> fQuantity(Dev *dev)
{
    return fConfLike("conf", dev);
}

QMap<QString, QVariant> fConf(Dev *dev)
{
    return fConfLike("conf", dev);
}

QMap<QString, QVariant> fTerm(Dev *dev)
{
    return fConfLike("term", dev);
}

// Does not check the content: a reply that is no object comes back as an empty one.
QJsonObject fSiteHwInfo(int unit, Dev *dev)
{
    return replyObject(dev->transW(composeUrl(sitePath("hwinfo", unit))));
}

// Returns one code per array element, in the reply's order. A single bad element throws, so the
// caller never gets a partial list.
QList<int> fSiteInfo(const int unit, Dev *dev)
{
    const QJsonObject object = replyObject(dev->transW(composeUrl(sitePath("opinfo", unit))));
    const QJsonObject context{{QStringLiteral("deviceId"), unit},
                              {QStringLiteral("api"), QStringLiteral("opinfo")}};
    if (!object.contains(QLatin1String("opinfo")))
        EX_THROW(Exx::EX_DEVICE_BADACK, QCoreApplication::translate("Device", "no key: opinfo"), context);
    const QJsonValue value = object.value(QLatin1String("opinfo"));
    if (!value.isArray())
        EX_THROW(Exx::EX_DEVICE_BADACK,
                 QCoreApplication::translate("Device", "value is not an array: opinfo"), context);
    // A result code decides whether a part counts good; one that is not a whole number
    // in range must never read as 0, "programmed".
    QList<int> list;
    for (const QJsonValue &element : value.toArray()) {
        // Anything but a number becomes NaN here. 2 passes, while "2", null, 2.5 and 3000000000
        // are refused, the last as too large for int.
        const double number = element.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!element.isDouble() || !std::isfinite(number) || number != std::trunc(number) ||
            number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            QJsonObject attached = context;
            // A JSON document cannot hold a bare value, so the element is wrapped in an array and
            // the two brackets are cut off again: ["x"] is attached as "x".
            attached.insert(
                QStringLiteral("value"),
                outsideText(
                    QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact).chopped(1).mid(1)));
            EX_THROW(Exx::EX_DEVICE_BADACK,
                     QCoreApplication::translate("Device", "value is not an integer: opinfo"), attached);
        }
        list.append(int(number));
    }
    return list;
}

// An element that is not a boolean reads as false, that is, not empty. A missing key or a value
// that is no array throws.
QList<bool> fSiteIsEmpty(const int unit, const int mask, Dev *dev)
{
    const QJsonObject object = replyObject(dev->transW(composeUrl(sitePath("is_empty", unit), mask)));
    const QJsonObject context{{QStringLiteral("deviceId"), unit},
                              {QStringLiteral("mask"), mask},
                              {QStringLiteral("api"), QStringLiteral("is_empty")},
                              {QStringLiteral("ack_json"), outsideObject(object)}};
    if (!object.contains(QLatin1String("is_empty")))
        EX_THROW(Exx::EX_DEVICE_BADACK,
                 QCoreApplication::translate("Device", "key(is_empty) doesn't exists."), context);
    const QJsonValue value = object.value(QLatin1String("is_empty"));
    if (!value.isArray())
        EX_THROW(Exx::EX_DEVICE_BADACK,
                 QCoreApplication::translate("Device", "value is not an array: is_empty"), context);
    return boolList(value.toArray());
}

QList<bool> fSiteReadyToRun(const int unit, const int mask, Dev *dev)
{
    const QUrl address = composeUrl(sitePath("ready_to_run", unit), mask);
    const QByteArray ack = dev->transW(address);
    const QJsonObject object = replyObject(ack);
    QJsonObject context{{QStringLiteral("url"), address.toString()},
                        {QStringLiteral("deviceId"), unit},
                        {QStringLiteral("mask"), mask},
                        {QStringLiteral("api"), QStringLiteral("ready_to_run")},
                        {QStringLiteral("ack_json"), outsideObject(object)}};
    if (!object.contains(QLatin1String("ready_to_run"))) {
        // The raw text is added because a reply that was no object leaves ack_json empty and would
        // hide what came back.
        context.insert(QStringLiteral("ack"), outsideText(ack));
        EX_THROW(Exx::EX_DEVICE_BADACK, QCoreApplication::translate("Device", "no key: ready_to_run"),
                 context);
    }
    const QJsonValue value = object.value(QLatin1String("ready_to_run"));
    if (!value.isArray())
        EX_THROW(Exx::EX_DEVICE_BADACK,
                 QCoreApplication::translate("Device", "value is not an array: ready_to_run"), context);
    return boolList(value.toArray());
}

bool fSiteRun(const int unit, const int mask, Dev *dev)
{
    // arg fills the lowest placeholder first, so the unit replaces %2 and 0 replaces %3: unit 5
    // gives a path ending in device/5/run/0.
    const QString path = QStringLiteral("/api/v2/json/device/%2/run/%3").arg(unit).arg(0);
    const QJsonObject object = replyObject(dev->transW(composeUrl(path, mask)));
    const QJsonObject context{{QStringLiteral("deviceId"), unit},
                              {QStringLiteral("mask"), mask},
                              {QStringLiteral("api"), QStringLiteral("run")}};
    if (!object.contains(QLatin1String("ack")))
        EX_THROW(Exx::EX_DEVICE_BADACK, QCoreApplication::translate("Device", "no key: ack"), context);
    const QJsonValue value = object.value(QLatin1String("ack"));
    // Checked because toBool would turn any other type into false. A genuine false is returned to
    // the caller, not thrown.
    if (!value.isBool())
        EX_THROW(Exx::EX_DEVICE_BADACK, QCoreApplication::translate("Device", "value is not a bool: ack"),
                 context);
    return value.toBool();
}

// Failures of the exchange itself, a user halt included, pass through from transW; a missing key
// or a value that is no number throws here.
int fSiteStatus(const int unit, Dev *dev)
{
    const QJsonObject object = replyObject(dev->transW(composeUrl(sitePath("status", unit))));
    const QJsonObject context{{QStringLiteral("deviceId"), unit},
                              {QStringLiteral("api"), QStringLiteral("status")}};
    if (!object.contains(QLatin1String("status")))
        EX_THROW(Exx::EX_DEVICE_BADACK, QCoreApplication::translate("Device", "no key: status"), context);
    const QJsonValue value = object.value(QLatin1String("status"));
    if (!value.isDouble())
        EX_THROW(Exx::EX_DEVICE_BADACK, QCoreApplication::translate("Device", "value is not a int: status"),
                 context);
    return value.toInt(0);
}
