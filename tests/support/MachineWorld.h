#pragma once

// The whole simulated machine in the test process, built as the program builds it: a
// config.ini of its own (card simulator, simulated cameras, free ports), the core
// objects, sessions.db, the card simulator with its checks, the object graph on the
// named threads, and the life-cycle object; the objects QML sees are made as the program
// makes them. The machine objects live for the whole
// process, so one of these is built per test executable (in initTestCase).
#include "app/CardBringUp.h"
#include "app/Initializer.h"
#include "app/MachineGraph.h"
#include "app/NamedThreads.h"
#include "card/Aps.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/DurableFile.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/QmlEdge.h"
#include "core/XRay.h"
#include "remote/Daemon.h"
#include "SessionsDb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

class MachineWorld {
public:
    // folder: the data folder to use (and keep) in place of a temporary one, so that a
    // later process finds what this one left; extraIni: more top-level keys of
    // config.ini, e.g. "remote_token=abc\n".
    explicit MachineWorld(const QString &folder = {}, const QByteArray &extraIni = {})
        : root(folder.isEmpty() ? dir.path() : folder), sessions(folder)
    {
        qputenv("TOVRA_HEADLESS_BOXES", "1");
        QThreadPool::globalInstance()->setMaxThreadCount(40);
        // As the program makes it: kept by a power cut right after.
        DurableFile::makeFolder(libraryFolder());
        QFile ini(QDir(root).filePath(QStringLiteral("config.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(
            "[General]\nshimmed_card=true\ncamera_lower_use=Fake\ncamera_upper_use=Fake\nfast_forward=1\n"
            "shimmed_ratio=0.1\nremote_http_port=0\nremote_ws_port=0\n" +
            extraIni);
        ini.close();
        config = std::make_unique<QmlEdge<Config>>(ini.fileName());
        objectRegistry.config = config.get();
        objectRegistry.activeObject = new QmlEdge<ActiveObject>;
        objectRegistry.xray = new QmlEdge<XRay>;
        objectRegistry.option = new QmlEdge<Option>;
        if (CardBringUp::loadLibrary(true) != 0 || CardBringUp::checkCards() != 0)
            qFatal("card simulator did not come up");
        threads = std::make_unique<NamedThreads>();
        graph = std::make_unique<MachineGraph>(*threads);
        if (graph->build() != 0)
            qFatal("object graph not built");
        initializer = new QmlEdge<Initializer>(libraryFolder());
        machineLifeCycle = initializer;
        threads->startAll();
        objectRegistry.activeObject->setActiveId(ActiveObject::ACT_IDLE);
    }

    ~MachineWorld()
    {
        // Served meanwhile: a task still at work may hand something to this thread and wait
        // for it (a blocking hop to an object of this thread), which a plain wait would never
        // let it have; the test would hang until its time limit.
        for (QDeadlineTimer deadline(60000);
             !QThreadPool::globalInstance()->waitForDone(20) && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        threads->quitAll();
        graph->pin3dThread()->quit();
        threads->waitAll(5000);
        graph->pin3dThread()->wait(5000);
        // As the program's close: the simulated card's moves and reactions end before the
        // objects they report to, which the program's end takes with it.
        aps().APS_close();
    }

    QString libraryFolder() const { return QDir(root).filePath(QStringLiteral("lib")); }

    // A POST of a JSON body to the machine's own remote interface, as a line controller
    // sends it; this thread's events are served meanwhile (the routes apply their bodies
    // on it). The answer's status, 0 when none came; its body into answer when given.
    int post(const QString &path, const QByteArray &body, QByteArray *answer = nullptr)
    {
        Daemon *daemon = graph->daemon();
        QDeadlineTimer up(30000);
        while (daemon->serverPort() == 0 && !up.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QNetworkAccessManager client;
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(daemon->serverPort()).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = client.post(request, body);
        QDeadlineTimer limit(60000);
        while (!reply->isFinished() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (answer)
            *answer = reply->readAll();
        reply->deleteLater();
        return status;
    }
    // A GET of the machine's own remote interface, its answer's JSON object (empty when
    // none came); this thread's events are served meanwhile.
    QJsonObject getJson(const QString &path)
    {
        QNetworkAccessManager client;
        QNetworkReply *reply = client.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(graph->daemon()->serverPort()).arg(path))));
        QDeadlineTimer limit(60000);
        while (!reply->isFinished() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }
    QString snapshotPath() const { return initializer->snapshotPath(); }

    QTemporaryDir dir;
    const QString root;
    SessionsDb sessions;
    std::unique_ptr<Config> config;
    std::unique_ptr<NamedThreads> threads;
    std::unique_ptr<MachineGraph> graph;
    Initializer *initializer = nullptr;
};
