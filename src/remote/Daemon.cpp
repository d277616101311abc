#include "Daemon.h"

#include "DaemonListener.h"
#include "DaemonRoutes.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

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
bool needsToken(const char *path)
{
    static const QByteArrayList open{"/", "/favicon.ico", "/jquery-3.7.1.min.js", "/auth"};
    return !open.contains(QByteArray(path));
}

QString methodName(const QHttpServerRequest &request)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method())));
}

} // namespace

Daemon::Daemon(QObject *parent) : Daemon(daemonRoutes, parent) {}

Daemon::Daemon(std::span<const Route> routes, QObject *parent)
    : WebSocketHub(1000, parent), m_routes(routes), m_access(objectRegistry.config)
{
    m_waitingLane.setMaxThreadCount(1);
}

Daemon::~Daemon()
{
    m_waitingLane.waitForDone(5000);
}

void Daemon::start()
{
    tcpServer = new DaemonListener(
        [routes = m_routes](const QByteArray &method, const QByteArray &path) {
            qint64 cap = maxBodyBytes;
            for (const Route &route : routes)
                if (path == route.path && (route.method == RouteMethod::Any ||
                                           method == (route.method == RouteMethod::Get ? "GET" : "POST")))
                    cap = std::max(cap, route.maxBody);
            return cap;
        },
        this);
    httpServer = new QHttpServer(this);
    for (const Route &route : m_routes)
        addRoute(route);
    const quint16 port = m_access.httpPort();
    if (!m_access.isValid()) {
        qCCritical(lcX).noquote() << "failed to listen on port" << port << m_access.problem();
        return;
    }
    if (!tcpServer->listen(m_access.listenAddress(), port)) {
        qCCritical(lcX).noquote() << "failed to listen on port" << port << tcpServer->errorString();
        return;
    }
    m_access.setBoundPorts(tcpServer->serverPort(), 0);
    tcpServer->setReader(httpServer);
    httpServer->bind(tcpServer);
    // WebSocket upgrades that reach this port are closed by the server itself: no
    // receiver is connected to its WebSocket notice.
    createServer();
    m_access.warnIfOpen();
    qCInfo(lcX) << "daemon started." << m_access.listenAddress().toString() << tcpServer->serverPort();
}

void Daemon::stop()
{
    if (httpServer)
        httpServer->deleteLater();
    if (webSocketServer)
        webSocketServer->deleteLater();
    httpServer = nullptr;
    webSocketServer = nullptr;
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
    if (const QString why = m_access.refusal(request.value("Origin"), request.value("Host"));
        !why.isEmpty()) {
        qCWarning(lcX).noquote() << "request refused:" << methodName(request) << route.path << why;
        return textAnswer("Forbidden\n", Status::Forbidden).write(std::move(responder));
    }
    if (needsToken(route.path) && !m_access.authorised(request.value("Authorization"))) {
        qCWarning(lcX).noquote() << "request refused:" << methodName(request) << route.path
                                 << "no valid token";
        QHttpServerResponse answer = textAnswer("Authentication required\n", Status::Unauthorized);
        answer.setHeader("WWW-Authenticate", "Bearer");
        return answer.write(std::move(responder));
    }
    // The listener refuses most large bodies before they are read; this catches the rest.
    if (request.body().size() > route.maxBody)
        return textAnswer("Payload Too Large\n", Status::PayloadTooLarge).write(std::move(responder));
    if (!route.handler) {
        qCWarning(lcX).noquote() << "route not built yet:" << methodName(request) << route.path << "family"
                                 << route.family;
        return QHttpServerResponse(Status::NotFound).write(std::move(responder));
    }
    if (route.lane == RouteLane::Waiting)
        return answerLater(route, arg, request, std::move(responder));
    call(route, arg, request).write(std::move(responder));
}

QHttpServerResponse Daemon::call(const Route &route, const QString &arg, const QHttpServerRequest &request)
{
    // No exception may leave a handler: it would unwind through the event loop.
    try {
        return route.handler(RouteCall{*this, request, arg});
    } catch (...) {
        return failureAnswer();
    }
}

void Daemon::answerLater(const Route &route, const QString &arg, const QHttpServerRequest &request,
                         QHttpServerResponder &&responder)
{
    // The server keeps one request object per connection and reuses it for the next
    // request; while this one waits, the connection's signals are held back so the
    // server neither reads the next request into it nor deletes it. At most a small
    // read buffer fills meanwhile.
    QPointer<QTcpSocket> socket = responder.socket();
    socket->blockSignals(true);
    socket->setReadBufferSize(maxBodyBytes);
    auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
    m_waitingLane.start([this, &route, arg, &request, pending, socket] {
        auto answer = std::make_shared<QHttpServerResponse>(call(route, arg, request));
        QMetaObject::invokeMethod(
            this,
            [pending, socket, answer] {
                if (!socket)
                    return;
                socket->setReadBufferSize(0);
                socket->blockSignals(false);
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    answer->write(std::move(*pending));
                    if (socket->bytesAvailable() > 0)
                        emit socket->readyRead();
                } else {
                    emit socket->disconnected();
                }
            },
            Qt::QueuedConnection);
    });
}

void Daemon::onProcessTextMessage(QString message)
{
    qCInfo(lcX).noquote() << "Message received:" << outsideText(message);
    if (auto *socket = qobject_cast<QWebSocket *>(sender()); socket && clients.contains(socket))
        socket->sendTextMessage(message);
}

QHttpServerResponse Daemon::jsonAnswer(const QJsonObject &obj, QHttpServerResponder::StatusCode status)
{
    return QHttpServerResponse(obj, status);
}

QHttpServerResponse Daemon::badRequest(const QJsonObject &obj)
{
    return jsonAnswer(obj, QHttpServerResponder::StatusCode::BadRequest);
}

bool Daemon::readJsonBody(const QHttpServerRequest &request, QJsonObject &object)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcX).noquote() << "non-json-body:" << outsideText(request.body())
                                 << "jpe:" << error.errorString();
        return false;
    }
    object = doc.object();
    return true;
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
