#pragma once

#include "listener/DaemonListener.h"
#include "DaemonRoutes.h"
#include "RemoteAccess.h"
#include "WebSocketHub.h"

#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QThreadPool>
#include <optional>
#include <span>

class QHttpServer;
class QHttpServerRequest;
class QImage;

// The HTTP remote-control server. It lives on threadDaemon; its routes (the table in
// DaemonRoutes.cpp) read and drive the machine objects. Its WebSocket side never
// listens: the push channel is Ws.
class Daemon : public WebSocketHub {
    Q_OBJECT

public:
    // The body a request may carry unless its route allows more.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;
    // The body of a route open to all (the home page, its script and icon, "/auth"):
    // none of them reads one, and a client without the token holds no more than this.
    static constexpr qint64 openBodyBytes = 4 * 1024;

    // Serves the machine's route table.
    explicit Daemon(QObject *parent = nullptr);
    // Serves another table (tests use small ones); the rows must outlive the server.
    explicit Daemon(std::span<const Route> routes, QObject *parent = nullptr);
    ~Daemon() override;

    // A rule more for "/" answering "<Host>/query/"; the home page registered first
    // keeps answering "/".
    Q_INVOKABLE void reg();

    // Tests shorten the time after which an idle client connection is closed.
    Q_INVOKABLE void setIdleTimeout(int ms);
    // And the time a request head may take.
    Q_INVOKABLE void setHeadTimeout(int ms);
    // And the one bound a change waits for its turn and for the thread that owns what it
    // changes (RouteHop::waitMs).
    Q_INVOKABLE void setChangeWait(int ms);
    Q_INVOKABLE int connectionCount() const;
    // The most connections the HTTP port holds at once; tests lower it.
    Q_INVOKABLE int maxConnections() const;
    Q_INVOKABLE void setMaxConnections(int count);
    // And the bytes of bodies all connections may hold at once.
    Q_INVOKABLE void setBodyBudget(qint64 bytes);
    Q_INVOKABLE qint64 bodyBytes() const;
    // Answers written and not yet taken by the clients, over all connections.
    Q_INVOKABLE qint64 unsentBytes() const;

    bool isListening() const;
    // The port actually bound (the configured one, or the free one chosen for 0).
    quint16 serverPort() const;

    // The answers the routes share.
    static QHttpServerResponse
    jsonAnswer(const QJsonObject &obj,
               QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);
    // 503 with the reason (Retry-After: 1) while the machine is not loaded or closed:
    // what its components hold then is not the machine's state. None once it is loaded.
    static std::optional<QHttpServerResponse> notLoadedAnswer();
    // 500 naming the store that failed after a route took a change: the change stays
    // applied and goes to the file with the next store that succeeds.
    static QHttpServerResponse notStoredAnswer(const QString &why);
    // 400 with an example of a valid body (or an error object).
    static QHttpServerResponse badRequest(const QJsonObject &obj);
    // Parses the body as JSON; a body that does not parse is logged ("non-json-body:",
    // "jpe:") and gives false. A top level that is no object gives an empty object, unless
    // the route needs an object: an empty one would read as a request that changes nothing.
    enum class TopLevel { Any, Object };
    static bool readJsonBody(const QHttpServerRequest &request, QJsonObject &object,
                             TopLevel topLevel = TopLevel::Any);
    // False once the request's client has caused enough warnings of this kind for now;
    // the rest are counted and the count is logged.
    static bool mayWarn(const char *kind, const QHttpServerRequest &request);
    // 500 for the exception being handled: {"ex"}, {"exception": text} or "unknown".
    // Call it inside a catch block only.
    static QHttpServerResponse failureAnswer();
    // "data:image/png;base64,..." for format "PNG".
    static QString imageToDataUrl(const QImage &image, const char *format);

signals:
    void daemonStarted();
    void daemonFinished();
    void closed();

public slots:
    void start();
    void stop();
    void onProcessTextMessage(QString message) override;

private:
    // The access rules and the body size limit, decided from a request's head.
    Verdict admit(const RequestHead &head) const;
    void addRoute(const Route &route);
    void serve(const Route &route, const QString &arg, const QHttpServerRequest &request,
               QHttpServerResponder &&responder);
    QHttpServerResponse call(const Route &route, const RouteCall &routeCall);
    void answerLater(const Route &route, const RouteCall &routeCall, QHttpServerResponder &&responder);

    QHttpServer *httpServer = nullptr;
    DaemonListener *tcpServer = nullptr;
    std::span<const Route> m_routes;
    RemoteAccess m_access;
    // The routes that wait (snapshot reads, programmer-unit calls) run here, one at a time,
    // so that threadDaemon stays free for halt and stop; the changes (options, roles,
    // snapshot, scopes, resets, releases, switches) in a lane of their own, never behind a
    // read, each within the one bound.
    QThreadPool m_waitingLane;
    QThreadPool m_changeLane;
    int m_changeWaitMs;
    int m_idleMs = ListenerLimits::idleMs;
    int m_headMs = ListenerLimits::headMs;
    qint64 m_bodyBudget = ListenerLimits::bodyBudgetBytes;
    int m_maxConnections = 0; // 0: the listener's own
};
