#pragma once

// The remote interface in a small machine of its own: a config.ini that moves both
// ports to free ones (and may set the address or a token), the activity object, the
// error sink, a test mode per automatic run on its own thread, the HTTP server on a
// thread like threadDaemon and the push server on this (the user-interface) thread.

#include "auto/Auto.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "remote/Daemon.h"
#include "remote/Ws.h"

#include "XLogCapture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

// A run that lasts until it is stopped (it ends normally) or halted (it ends with the
// user-halt error, as every long wait of the machine does).
class HaltWaitMode : public Auto {
public:
    using Auto::Auto;

protected:
    void _start() override
    {
        ActiveObject *active = objectRegistry.activeObject;
        const QDeadlineTimer limit(60000);
        while (!active->isHalting()) {
            if (active->isStopping() || limit.hasExpired())
                return;
            QThread::msleep(2);
        }
        EX_THROW(Exx::EX_USER_HALT, QStringLiteral("halted"));
    }
};

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class RemoteWorld {
public:
    enum Part { WithDaemon = 1, WithWs = 2, WithModes = 4 };

    // extraIni: more top-level keys of config.ini, e.g. "remote_token=abc\n".
    explicit RemoteWorld(const QByteArray &extraIni = {}, int parts = WithDaemon | WithWs | WithModes,
                         std::span<const Route> routes = daemonRoutes)
    {
        QFile ini(dir.filePath(QStringLiteral("config.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[General]\nremote_http_port=0\nremote_ws_port=0\n" + extraIni);
        ini.close();
        config = std::make_unique<Config>(ini.fileName());
        objectRegistry.config = config.get();
        objectRegistry.activeObject = &active;
        objectRegistry.xray = &xray;
        if (parts & WithModes) {
            addMode(&ObjectRegistry::autoProg, ActiveObject::ACT_AUTOPROG);
            addMode(&ObjectRegistry::autoConv, ActiveObject::ACT_AUTOCONV);
            addMode(&ObjectRegistry::autoReload, ActiveObject::ACT_AUTORELOAD);
            addMode(&ObjectRegistry::autoVision, ActiveObject::ACT_AUTOVISION);
        }
        if (parts & WithDaemon) {
            daemon = new Daemon(routes);
            daemonThread.setObjectName(QStringLiteral("threadDaemon"));
            QObject::connect(&daemonThread, &QThread::started, daemon, &Daemon::start);
            QObject::connect(&daemonThread, &QThread::finished, daemon, &Daemon::stop);
            daemon->moveToThread(&daemonThread);
            daemonThread.start();
            QMetaObject::invokeMethod(
                daemon, [this] { httpPort = daemon->serverPort(); }, Qt::BlockingQueuedConnection);
        }
        if (parts & WithWs) {
            ws = std::make_unique<Ws>();
            wsPort = ws->serverPort();
        }
    }

    ~RemoteWorld()
    {
        active.setIsHalting(true);
        ws.reset();
        if (daemon) {
            daemonThread.quit();
            daemonThread.wait(10000);
            delete daemon;
        }
        for (const auto &thread : modeThreads) {
            thread->quit();
            thread->wait(10000);
        }
        modes.clear();
        objectRegistry = ObjectRegistry();
    }

    HttpAnswer http(const QByteArray &method, const QString &path, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(url(path));
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        for (const auto &header : headers)
            request.setRawHeader(header.first, header.second);
        if (!body.isNull())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = body.isNull() && method != "POST" && method != "PUT"
                                   ? client.sendCustomRequest(request, method)
                                   : client.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(20000);
        HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                          reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort).arg(path));
    }

    // Waits for the run framework to be idle again (the id a run leaves behind).
    bool waitForId(int id, int limitMs = 20000) const
    {
        QDeadlineTimer limit(limitMs);
        while (int(active.activeId()) != id && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return int(active.activeId()) == id;
    }

    XLogCapture log;
    QTemporaryDir dir;
    std::unique_ptr<Config> config;
    ActiveObject active;
    XRay xray;
    QThread daemonThread;
    Daemon *daemon = nullptr;
    std::unique_ptr<Ws> ws;
    quint16 httpPort = 0;
    quint16 wsPort = 0;
    // When set (with "remote_token=" in the configuration), every request of http()
    // carries it.
    QByteArray bearer;
    QNetworkAccessManager client;
    std::vector<std::unique_ptr<HaltWaitMode>> modes;
    std::vector<std::unique_ptr<QThread>> modeThreads;

private:
    void addMode(Auto *ObjectRegistry::*slot, ActiveObject::ACTIVE id)
    {
        auto thread = std::make_unique<QThread>();
        auto mode = std::make_unique<HaltWaitMode>(id);
        mode->moveToThread(thread.get());
        thread->start();
        objectRegistry.*slot = mode.get();
        modes.push_back(std::move(mode));
        modeThreads.push_back(std::move(thread));
    }
};
