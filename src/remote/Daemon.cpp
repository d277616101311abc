#include "Daemon.h"
#include "core/ChangeGate.h"
#include "core/LifeCycle.h"

#include "listener/DaemonListener.h"
#include "DaemonRoutes.h"
#include "RouteHop.h"
#include "listener/DaemonSocket.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <atomic>
#include <optional>

namespace {

QHttpServerRequest::Methods methodsOf(RouteMethod method)
{
    switch (method) {
    case RouteMethod::Get:
        return QHttpServerRequest::Method::Get;
    case RouteMethod::Post:
        return QHttpServerRequest::Method::Post;
    case RouteMethod::Any:
        break;
    }
    return QHttpServerRequest::Method::AnyKnown;
}

QHttpServerResponse textAnswer(const QByteArray &text, QHttpServerResponder::StatusCode status)
{
    return QHttpServerResponse("text/plain", text, status);
}

// These stay open with a token: the home page with its script and icon, and the
// credential check itself.
bool needsToken(const QByteArray &path)
{
    static const QByteArrayList open{"/", "/favicon.ico", "/jquery-3.7.1.min.js", "/auth"};
    return !open.contains(path);
}

// Whether a route's pattern takes the path; "<arg>" is one non-empty segment.
bool matchesPath(const char *pattern, const QByteArray &path)
{
    const QByteArrayView whole(pattern);
    if (!whole.endsWith("<arg>"))
        return path == whole;
    const QByteArrayView prefix = whole.chopped(5);
    return path.startsWith(prefix) && path.size() > prefix.size() && !path.mid(prefix.size()).contains('/');
}

QString methodName(const QHttpServerRequest &request)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method())));
}

} // namespace

Daemon::Daemon(QObject *parent) : Daemon(daemonRoutes, parent) {}

Daemon::Daemon(std::span<const Route> routes, QObject *parent)
    : WebSocketHub(1000, parent), m_routes(routes), m_access(objectRegistry.config),
      m_changeWaitMs(RouteHop::waitMs)
{
    m_waitingLane.setMaxThreadCount(1);
    m_changeLane.setMaxThreadCount(1);
}

Daemon::~Daemon()
{
    m_waitingLane.waitForDone(5000);
    m_changeLane.waitForDone(5000);
}

void Daemon::start()
{
    tcpServer = new DaemonListener([this](const RequestHead &head) { return admit(head); }, this);
    tcpServer->setIdleTimeout(m_idleMs);
    tcpServer->setHeadTimeout(m_headMs);
    tcpServer->setBodyBudget(m_bodyBudget);
    if (m_maxConnections > 0)
        tcpServer->setMaxConnections(m_maxConnections);
    LogThrottle::routes().clear();
    LogThrottle::clearShared();
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [] {
        LogThrottle::routes().sweep();
        // Qt's own messages are held back in the log handler; what it counted is told here.
        LogThrottle::library().sweep();
    });
    // Often, so that what a window held back is told as the window ends.
    sweep->start(1000);
    httpServer = new QHttpServer(this);
    for (const Route &route : m_routes)
        addRoute(route);
    const quint16 port = m_access.httpPort();
    if (!m_access.isValid()) {
        qCCritical(lcX).noquote() << "failed to listen on port" << port << m_access.problem();
        return;
    }
    if (!tcpServer->startListening(m_access.listenAddress(), port)) {
        qCCritical(lcX).noquote() << "failed to listen on port" << port << tcpServer->errorString();
        return;
    }
    m_access.setBoundPorts(tcpServer->serverPort(), 0);
    httpServer->bind(tcpServer);
    // WebSocket upgrades that reach this port are closed by the server itself: no
    // receiver is connected to its WebSocket notice.
    createServer();
    m_access.warnIfOpen();
    qCInfo(lcX) << "daemon started." << m_access.listenAddress().toString() << tcpServer->serverPort();
}

void Daemon::stop()
{
    // A waiting request reads its request object, which the server frees with its
    // connection: the lane ends before the connections close.
    for (QThreadPool *lane : {&m_waitingLane, &m_changeLane}) {
        lane->clear();
        if (!lane->waitForDone(5000))
            qCCritical(lcX) << "remote: a waiting request did not end within 5000 ms at stop";
    }
    if (tcpServer)
        tcpServer->closeAll();
    if (httpServer)
        httpServer->deleteLater();
    if (webSocketServer)
        webSocketServer->deleteLater();
    httpServer = nullptr;
    webSocketServer = nullptr;
}

void Daemon::setChangeWait(int ms)
{
    m_changeWaitMs = std::max(1, ms);
}

void Daemon::setIdleTimeout(int ms)
{
    m_idleMs = ms;
    if (tcpServer)
        tcpServer->setIdleTimeout(ms);
}

void Daemon::setHeadTimeout(int ms)
{
    m_headMs = ms;
    if (tcpServer)
        tcpServer->setHeadTimeout(ms);
}

int Daemon::connectionCount() const
{
    return tcpServer ? tcpServer->connectionCount() : 0;
}

int Daemon::maxConnections() const
{
    return tcpServer ? tcpServer->maxConnections() : m_maxConnections;
}

void Daemon::setMaxConnections(int count)
{
    m_maxConnections = count;
    if (tcpServer)
        tcpServer->setMaxConnections(count);
}

void Daemon::setBodyBudget(qint64 bytes)
{
    m_bodyBudget = bytes;
    if (tcpServer)
        tcpServer->setBodyBudget(bytes);
}

qint64 Daemon::bodyBytes() const
{
    return tcpServer ? tcpServer->bodyBytes() : 0;
}

qint64 Daemon::unsentBytes() const
{
    return tcpServer ? tcpServer->unsentBytes() : 0;
}

Verdict Daemon::admit(const RequestHead &head) const
{
    Verdict verdict;
    // The rule that will answer decides; a request no rule takes keeps the usual limit.
    verdict.cap = -1;
    for (const Route &route : m_routes)
        if (matchesPath(route.path, head.path) &&
            (route.method == RouteMethod::Any ||
             head.method == (route.method == RouteMethod::Get ? "GET" : "POST"))) {
            verdict.cap = route.maxBody;
            break;
        }
    if (verdict.cap < 0)
        verdict.cap = maxBodyBytes;
    if (!needsToken(head.path))
        verdict.cap = std::min(verdict.cap, openBodyBytes);
    const bool authorised = m_access.authorised(head.value("authorization"));
    verdict.yields = m_access.hasToken() && !authorised;
    verdict.authorised = m_access.hasToken() && authorised;
    // While a token is set, a halt without it is no more urgent than any request: a
    // crowd sending halts would otherwise be served ahead of the clients with the token.
    verdict.urgent = head.method == "GET" && head.path == "/halt" && (!m_access.hasToken() || authorised);
    if (const QString why =
            m_access.refusal(head.value("origin"), head.value("host"), head.value("sec-fetch-site"));
        !why.isEmpty()) {
        verdict.why = why;
        verdict.status = 403;
        verdict.body = "Forbidden\n";
    } else if (needsToken(head.path) && !authorised) {
        verdict.why = QStringLiteral("no valid token");
        verdict.status = 401;
        verdict.body = "Authentication required\n";
        verdict.headers = {{"WWW-Authenticate", "Bearer"}};
    }
    return verdict;
}

bool Daemon::isListening() const
{
    return tcpServer && tcpServer->isListening();
}

quint16 Daemon::serverPort() const
{
    return tcpServer ? tcpServer->serverPort() : 0;
}

void Daemon::reg()
{
    if (!httpServer)
        return;
    httpServer->route(QStringLiteral("/"), QHttpServerRequest::Method::AnyKnown,
                      [](const QHttpServerRequest &request) {
                          return QHttpServerResponse(
                              QStringLiteral("%1/query/").arg(QString::fromLatin1(request.value("Host"))));
                      });
}

void Daemon::addRoute(const Route &route)
{
    const QString path = QString::fromLatin1(route.path);
    if (path.endsWith(QLatin1String("<arg>"))) {
        httpServer->route(path, methodsOf(route.method),
                          [this, &route](const QString &arg, const QHttpServerRequest &request,
                                         QHttpServerResponder &&responder) {
                              serve(route, arg, request, std::move(responder));
                          });
    } else {
        httpServer->route(
            path, methodsOf(route.method),
            [this, &route](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                serve(route, QString(), request, std::move(responder));
            });
    }
}

void Daemon::serve(const Route &route, const QString &arg, const QHttpServerRequest &request,
                   QHttpServerResponder &&responder)
{
    using Status = QHttpServerResponder::StatusCode;
    // The access rules and the size limit were applied to the request's head already.
    if (request.body().size() > route.maxBody)
        return textAnswer("Payload Too Large\n", Status::PayloadTooLarge).write(std::move(responder));
    if (!route.handler) {
        if (Daemon::mayWarn("route not built", request))
            qCWarning(lcX).noquote() << "route not built yet:" << methodName(request) << route.path
                                     << "family" << route.family;
        return QHttpServerResponse(Status::NotFound).write(std::move(responder));
    }
    const auto *socket = qobject_cast<const DaemonSocket *>(responder.socket());
    const RouteCall routeCall{*this, request, arg, socket ? socket->authorization() : QByteArray(),
                              QDeadlineTimer(m_changeWaitMs)};
    if (route.lane != RouteLane::Inline)
        return answerLater(route, routeCall, std::move(responder));
    call(route, routeCall).write(std::move(responder));
}

QHttpServerResponse Daemon::call(const Route &route, const RouteCall &routeCall)
{
    // No exception may leave a handler: it would unwind through the event loop.
    try {
        // Asked when the handler runs, not when the request came: a waiting route queued
        // before the load and run after it acts on the loaded machine.
        if (route.needs == RouteNeeds::Loaded)
            if (std::optional<QHttpServerResponse> refusal = notLoadedAnswer())
                return std::move(*refusal);
        return route.handler(routeCall);
    } catch (...) {
        return failureAnswer();
    }
}

void Daemon::answerLater(const Route &route, const RouteCall &routeCall, QHttpServerResponder &&responder)
{
    // The server keeps one request object per connection and reuses it for the next
    // request; while this one waits, the listener serves nothing more on the connection
    // and keeps it (and the request object) alive, also when the client goes.
    QPointer<QTcpSocket> socket = responder.socket();
    QPointer<DaemonListener> listener = tcpServer;
    const bool change = route.lane == RouteLane::Change;
    // A read is for its client only: once that client went, it is not served (a change
    // still is: it may be taken up already, and it is applied or refused whole).
    const auto *own = qobject_cast<const DaemonSocket *>(socket.data());
    const std::shared_ptr<const std::atomic<bool>> gone =
        !change && own ? own->clientGone() : std::shared_ptr<const std::atomic<bool>>();
    listener->hold(socket, !change);
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    // Answered once, here on the server's thread, and the connection let go; none: nobody
    // waits for the answer.
    const auto answer = [pending, socket, listener](const std::optional<QHttpServerResponse> &response) {
        if (!socket || !listener)
            return;
        if (response && socket->state() == QAbstractSocket::ConnectedState)
            response->write(std::move(*pending));
        listener->release(socket);
    };
    // Whichever comes first takes the request: its turn in the lane, or, for a change, its
    // deadline, which answers it 503 with nothing applied. The request object is read only
    // by the lane's turn, and only once it has taken the request.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    if (change)
        QTimer::singleShot(std::max<qint64>(0, routeCall.deadline.remainingTime()), this,
                           [taken, answer, routeCall] {
                               if (!taken->exchange(true))
                                   answer(RouteHop::busy(routeCall, RouteHop::uiThread()));
                           });
    const QString arg = routeCall.arg;
    const QByteArray authorization = routeCall.authorization;
    const QDeadlineTimer deadline = routeCall.deadline;
    const QHttpServerRequest &request = routeCall.request;
    (change ? m_changeLane : m_waitingLane)
        .start([this, &route, arg, authorization, deadline, &request, taken, answer, gone] {
            if (taken->exchange(true))
                return;
            auto response = std::make_shared<std::optional<QHttpServerResponse>>();
            if (gone && gone->load()) {
                if (Daemon::mayWarn("read dropped", request))
                    qCInfo(lcX).noquote()
                        << "read dropped, its client went before its turn:"
                        << outsideText(request.url().path()) << "from" << request.remoteAddress().toString();
            } else {
                *response = call(route, RouteCall{*this, request, arg, authorization, deadline, gone.get()});
                if (gone && gone->load() && Daemon::mayWarn("read dropped", request))
                    qCInfo(lcX).noquote() << "read not answered, its client went while it was served:"
                                          << outsideText(request.url().path());
            }
            QMetaObject::invokeMethod(
                this, [answer, response] { answer(*response); }, Qt::QueuedConnection);
        });
}

void Daemon::onProcessTextMessage(QString message)
{
    if (auto *socket = qobject_cast<QWebSocket *>(sender());
        socket && WebSocketHub::mayWarn("ws message", socket->peerAddress().toString()))
        qCInfo(lcX).noquote() << "Message received:" << outsideText(message);
    if (auto *socket = qobject_cast<QWebSocket *>(sender()); socket && clients.contains(socket))
        socket->sendTextMessage(message);
}

QHttpServerResponse Daemon::jsonAnswer(const QJsonObject &obj, QHttpServerResponder::StatusCode status)
{
    return QHttpServerResponse(obj, status);
}

std::optional<QHttpServerResponse> Daemon::notLoadedAnswer()
{
    const MachineLifeCycle *lifeCycle = machineLifeCycle;
    // From the moment the close begins: what it stores is what a restart has.
    const QString reason = ChangeGate::isShut() ? QStringLiteral("machine closed")
                           : lifeCycle          ? lifeCycle->notLoaded()
                                                : QString();
    if (reason.isEmpty())
        return std::nullopt;
    QHttpServerResponse answer =
        jsonAnswer({{QStringLiteral("error"), reason}}, QHttpServerResponder::StatusCode::ServiceUnavailable);
    answer.setHeader("Retry-After", "1");
    return answer;
}

QHttpServerResponse Daemon::notStoredAnswer(const QString &why)
{
    return jsonAnswer({{QStringLiteral("error"), why}},
                      QHttpServerResponder::StatusCode::InternalServerError);
}

QHttpServerResponse Daemon::badRequest(const QJsonObject &obj)
{
    return jsonAnswer(obj, QHttpServerResponder::StatusCode::BadRequest);
}

bool Daemon::readJsonBody(const QHttpServerRequest &request, QJsonObject &object, TopLevel topLevel)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError) {
        if (mayWarn("non-json-body", request))
            qCWarning(lcX).noquote() << "non-json-body:" << outsideText(request.body())
                                     << "jpe:" << error.errorString();
        return false;
    }
    if (topLevel == TopLevel::Object && !doc.isObject()) {
        if (mayWarn("non-json-body", request))
            qCWarning(lcX).noquote() << "non-json-body:" << outsideText(request.body())
                                     << "jpe: not an object";
        return false;
    }
    object = doc.object();
    return true;
}

bool Daemon::mayWarn(const char *kind, const QHttpServerRequest &request)
{
    return LogThrottle::routes().allow(QLatin1String(kind), request.remoteAddress().toString());
}

QHttpServerResponse Daemon::failureAnswer()
{
    using Status = QHttpServerResponder::StatusCode;
    try {
        throw;
    } catch (const Ex &ex) {
        // A client gets the record without the source line.
        QJsonObject record = exToJson(ex);
        record.remove(QStringLiteral("line"));
        return jsonAnswer({{QStringLiteral("ex"), record}}, Status::InternalServerError);
    } catch (const std::exception &e) {
        qCWarning(lcX).noquote() << "route failed:" << e.what();
        return jsonAnswer({{QStringLiteral("exception"), QString::fromLocal8Bit(e.what())}},
                          Status::InternalServerError);
    } catch (...) {
        qCWarning(lcX) << "route failed: unknown";
        return jsonAnswer({{QStringLiteral("exception"), QStringLiteral("unknown")}},
                          Status::InternalServerError);
    }
}

QString Daemon::imageToDataUrl(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QStringLiteral("data:image/%1;base64,%2")
        .arg(QString::fromLatin1(format).toLower(), QString::fromLatin1(bytes.toBase64()));
}
