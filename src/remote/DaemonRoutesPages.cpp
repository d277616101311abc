#include "DaemonRoutesPages.h"

#include "Daemon.h"
#include "RemoteAccess.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "records/Users.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHttpServerRequest>
#include <QLoggingCategory>

namespace {

using Status = QHttpServerResponder::StatusCode;

// The windows a remote client may show or hide; the self-check and self-test windows
// stay with the operator.
const QStringList remoteWindows{
    QStringLiteral("windowIoConf"),        QStringLiteral("windowOptions"),
    QStringLiteral("windowAdlink"),        QStringLiteral("windowOnTheFly"),
    QStringLiteral("windowSession"),       QStringLiteral("windowJob"),
    QStringLiteral("windowProject"),       QStringLiteral("windowSessionReport"),
    QStringLiteral("windowProjectReport"), QStringLiteral("windowJobReport"),
    QStringLiteral("windowParcelsReport"), QStringLiteral("windowThreads"),
    QStringLiteral("windowParcels"),       QStringLiteral("windowCpk"),
    QStringLiteral("windowMapping"),       QStringLiteral("windowException"),
    QStringLiteral("windowAccountsMgr"),
};

// The pages the main window switches to by name.
const QStringList mainWindowPages{QStringLiteral("Positioning"), QStringLiteral("AutoProg"),
                                  QStringLiteral("AutoConv")};

// Rules longer than this are refused: they would only be a way to flood the log.
constexpr qsizetype maxRulesBytes = 8192;

QString clientOf(const QHttpServerRequest &request)
{
    return outsideText(request.remoteAddress().toString());
}

QHttpServerResponse resource(const char *path, const QByteArray &mimeType)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse("text/plain", QByteArray("404"), Status::NotFound);
    return QHttpServerResponse(mimeType, file.readAll());
}

// The accounts window adds accounts without asking for a log-in: shown from outside
// only while the administrator is logged in.
const QString accountsWindow = QStringLiteral("windowAccountsMgr");

bool adminLoggedIn()
{
    const Users *users = objectRegistry.users;
    return users && users->isAdminLoggedIn();
}

QHttpServerResponse showOrHide(const RouteCall &call, void (ActiveObject::*signal)(QString), const char *verb)
{
    ActiveObject *active = objectRegistry.activeObject;
    const QString &name = call.arg;
    const bool showing = signal == &ActiveObject::windowShow;
    if (showing && name == accountsWindow && !adminLoggedIn()) {
        if (Daemon::mayWarn("window show refused", call.request))
            qCWarning(lcX).noquote() << "window show refused, the administrator is not logged in:" << name
                                     << "from" << clientOf(call.request);
        return Daemon::jsonAnswer({{QStringLiteral("error"), QStringLiteral("administrator not logged in")},
                                   {QStringLiteral("window"), name}},
                                  Status::Forbidden);
    }
    if (remoteWindows.contains(name)) {
        // A window shown changes nothing the machine keeps: a client that asks again and
        // again gets the lines any client may cause.
        if (Daemon::mayWarn("window", call.request))
            qCInfo(lcX).noquote() << verb << name;
        if (active)
            emit(active->*signal)(name);
        return Daemon::jsonAnswer({{QStringLiteral("window"), name}});
    }
    if (name == QLatin1String("None")) {
        if (active)
            for (const QString &window : remoteWindows)
                if (!showing || window != accountsWindow || adminLoggedIn())
                    emit(active->*signal)(window);
        return Daemon::jsonAnswer({{QStringLiteral("window"), QStringLiteral("all")}});
    }
    return Daemon::badRequest({{QStringLiteral("window"), name}});
}

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A key of config.ini (or its environment override); the default without a configuration.
QByteArray setting(const char *key, const char *def)
{
    const Config *config = objectRegistry.config;
    const QString fallback = QString::fromUtf8(def);
    return (config ? config->loadValue(QString::fromLatin1(key), fallback) : fallback).toUtf8();
}

// HTTP Basic with the configured pair. Both halves are always compared, as digests of
// one length, so neither the answer's timing nor its length tells which half was wrong.
bool basicCredentialsMatch(const QByteArray &header)
{
    const QByteArray simple = header.simplified();
    if (simple.size() < 7 || simple.left(6).toLower() != "basic ")
        return false;
    const QByteArray decoded = QByteArray::fromBase64(simple.mid(6));
    const qsizetype colon = decoded.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray user = setting("remote_auth_user", "Bertold");
    const QByteArray password = setting("remote_auth_password", "blue harbor");
    const bool userOk = sameBytes(digest(decoded.left(colon)), digest(user));
    const bool passwordOk = sameBytes(digest(decoded.mid(colon + 1)), digest(password));
    return userOk & passwordOk;
}

} // namespace

namespace PageRoutes {

QHttpServerResponse auth(const RouteCall &call)
{
    if (basicCredentialsMatch(call.authorization))
        return QHttpServerResponse("text/plain", QByteArray("Success\n"));
    if (Daemon::mayWarn("credential check", call.request))
        qCWarning(lcX).noquote() << "credential check failed from" << clientOf(call.request);
    return QHttpServerResponse("text/plain", QByteArray("Authentication required\n"), Status::Unauthorized);
}

QHttpServerResponse home(const RouteCall &)
{
    return resource(":/assets/home.html", "text/html; charset=utf-8");
}

QHttpServerResponse favicon(const RouteCall &)
{
    return resource(":/assets/favicon.ico", "image/x-icon");
}

QHttpServerResponse jquery(const RouteCall &)
{
    return resource(":/assets/jquery-3.7.1.min.js", "text/javascript; charset=utf-8");
}

QHttpServerResponse setFilterRules(const RouteCall &call)
{
    const QJsonObject example{{QStringLiteral("rules"), QStringLiteral("*.debug=false\n*.critical=false")}};
    QJsonObject body;
    if (!Daemon::readJsonBody(call.request, body) || !body.contains(QLatin1String("rules")))
        return Daemon::badRequest(example);
    const QString rules = body.value(QLatin1String("rules")).toString();
    if (rules.toUtf8().size() > maxRulesBytes) {
        if (Daemon::mayWarn("filter rules", call.request))
            qCWarning(lcX).noquote() << "logging filter rules refused:" << rules.toUtf8().size()
                                     << "bytes from" << clientOf(call.request);
        return Daemon::badRequest(example);
    }
    // A line about the client like any other: each call would otherwise write one.
    if (Daemon::mayWarn("filter rules", call.request))
        qCInfo(lcX).noquote() << "setting logging filter rules" << outsideText(rules) << "from"
                              << clientOf(call.request);
    QLoggingCategory::setFilterRules(rules);
    return Daemon::jsonAnswer({{QStringLiteral("ack"), QStringLiteral("ok")}});
}

QHttpServerResponse windowShow(const RouteCall &call)
{
    return showOrHide(call, &ActiveObject::windowShow, "window show:");
}

QHttpServerResponse windowHide(const RouteCall &call)
{
    return showOrHide(call, &ActiveObject::windowHide, "window hide:");
}

QHttpServerResponse pageSwitch(const RouteCall &call)
{
    // The main window writes a name it does not know to the log whole, past every bound
    // of the lines about clients: such a name goes no further than here.
    if (!mainWindowPages.contains(call.arg)) {
        if (Daemon::mayWarn("unknown page", call.request))
            qCWarning(lcX).noquote() << "page switch: no such page" << outsideText(call.arg) << "from"
                                     << clientOf(call.request);
    } else if (ActiveObject *active = objectRegistry.activeObject) {
        emit active->pageSw(call.arg);
    }
    return Daemon::jsonAnswer({{QStringLiteral("page"), call.arg}});
}

} // namespace PageRoutes
