#include "DaemonRoutesRecords.h"

#include "Daemon.h"
#include "RouteHop.h"
#include "core/Ex.h"
#include "core/Int32.h"
#include "core/LifeCycle.h"
#include "core/ObjectRegistry.h"
#include "core/XRay.h"
#include "core/Sys.h"
#include "media/Conv.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using Status = QHttpServerResponder::StatusCode;

const QString listConnection = QStringLiteral("sessions_in_daemon");

QJsonObject scopeExample()
{
    return {{QStringLiteral("name"), QStringLiteral("fake")},
            {QStringLiteral("qty"), 10000},
            {QStringLiteral("is_total"), true}};
}

// The first of the three members whose value the scope cannot take as it is, as the
// refusal naming it: the name is the key of the scope's row (a scope without one is
// never stored), the quantity a whole number of parts, the counting rule a switch.
// The scope would read anything else as an empty name, 0 or false.
QString scopeMisfit(const QJsonObject &body)
{
    const QJsonValue name = body.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().isEmpty())
        return QStringLiteral("bad name (%1): a text that is not empty").arg(outsideJson(name));
    const QJsonValue qty = body.value(QStringLiteral("qty"));
    const double n = qty.toDouble(-1);
    if (!qty.isDouble() || n != std::trunc(n) || n < 0 || n > std::numeric_limits<int>::max())
        return QStringLiteral("bad qty (%1): a whole number from 0 to %2")
            .arg(outsideJson(qty))
            .arg(std::numeric_limits<int>::max());
    const QJsonValue isTotal = body.value(QStringLiteral("is_total"));
    if (!isTotal.isBool())
        return QStringLiteral("bad is_total (%1): true or false").arg(outsideJson(isTotal));
    return {};
}

QJsonObject record(Statistics *scope)
{
    QJsonObject json;
    if (scope)
        scope->toJson(json);
    return json;
}

QHttpServerResponse configure(Statistics *scope, const RouteCall &call)
{
    QJsonObject body;
    if (!Daemon::readJsonBody(call.request, body))
        return Daemon::badRequest(scopeExample());
    for (const char *key : {"name", "qty", "is_total"}) {
        if (body.contains(QLatin1String(key)))
            continue;
        if (Daemon::mayWarn("records body", call.request))
            qCWarning(lcX).noquote() << "body" << outsideText(call.request.body());
        return Daemon::badRequest(
            {{QStringLiteral("example"), scopeExample()},
             {QStringLiteral("error"), QStringLiteral("no %1").arg(QLatin1String(key))}});
    }
    if (const QString problem = scopeMisfit(body); !problem.isEmpty()) {
        if (Daemon::mayWarn("records body", call.request))
            qCWarning(lcX).noquote() << "scope configuration refused:" << outsideText(problem) << "from"
                                     << call.request.remoteAddress().toString();
        return Daemon::badRequest(
            {{QStringLiteral("example"), scopeExample()}, {QStringLiteral("error"), problem}});
    }
    if (!scope)
        EX_THROW(Exx::EX_GENERIC, QStringLiteral("No scope."));
    // The change and its store in one turn of the scope's thread: taken up within the
    // request's bound, or not applied at all.
    QString notStored;
    std::optional<Ex> failure;
    const bool taken = RouteHop::run(call, scope, [&] {
        EX_CATCH_INTO(failure, {
            const QVariantMap before = scope->conf();
            scope->newConfig(body);
            // Stored before the answer, as a property or an option is: a controller told its
            // job is taken finds it again after a kill right after the answer. The same job
            // posted again is no change, and stores nothing unless an earlier store failed.
            if (MachineLifeCycle *lifeCycle = machineLifeCycle)
                notStored = lifeCycle->storeConfirmed(scope->conf() != before);
        });
    });
    if (!taken)
        return RouteHop::busy(call, scope);
    // Thrown failures become the 500 answer in the daemon.
    if (failure)
        failure->raise();
    if (!notStored.isEmpty())
        return Daemon::notStoredAnswer(notStored);
    return Daemon::jsonAnswer(record(scope));
}

QJsonObject convState()
{
    const Conv *conv = objectRegistry.conv;
    return {{QStringLiteral("qty"), conv ? conv->quantity() : 0},
            {QStringLiteral("cnt"), conv ? conv->count() : 0}};
}

QHttpServerResponse list(const char *table)
{
    const Sys *sys = objectRegistry.sys;
    const QString file = QDir(sys ? sys->pathLib() : QString()).filePath(QStringLiteral("sessions.db"));
    QJsonObject answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), listConnection);
        db.setDatabaseName(file);
        // Opening a missing file would leave an empty database in the library folder.
        const bool present = sys && QFileInfo(file).isFile();
        if (!present || !db.open()) {
            qCWarning(lcX).noquote() << "Database connection failed:"
                                     << (present ? db.lastError().text() : QStringLiteral("no file ") + file);
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(listConnection);
            return QHttpServerResponse("text/plain", "404", Status::NotFound);
        }
        answer = RecordsRoutes::queryToJsonObject(
            QStringLiteral("SELECT rowid, * FROM %1").arg(QLatin1String(table)), db);
        qCDebug(lcX).noquote() << QJsonDocument(answer).toJson(QJsonDocument::Indented);
        db.close();
    }
    QSqlDatabase::removeDatabase(listConnection);
    return Daemon::jsonAnswer(answer);
}

} // namespace

namespace RecordsRoutes {

QJsonObject queryToJsonObject(const QString &statement, const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        qCWarning(lcX).noquote() << "Query execution failed:" << query.lastError().text();
        return {};
    }
    QJsonArray rows;
    while (query.next()) {
        const QSqlRecord fields = query.record();
        QJsonObject row;
        for (int i = 0; i < fields.count(); ++i) {
            const QVariant value = query.value(i);
            row.insert(fields.fieldName(i),
                       value.typeId() == QMetaType::QByteArray
                           ? QJsonValue(QJsonDocument::fromJson(value.toByteArray()).object())
                           : QJsonValue::fromVariant(value));
        }
        rows.append(row);
    }
    return {{QStringLiteral("results"), rows}};
}

QHttpServerResponse setProject(const RouteCall &call)
{
    return configure(objectRegistry.project, call);
}

QHttpServerResponse setSession(const RouteCall &call)
{
    return configure(objectRegistry.session, call);
}

QHttpServerResponse setJob(const RouteCall &call)
{
    return configure(objectRegistry.job, call);
}

QHttpServerResponse job(const RouteCall &)
{
    return Daemon::jsonAnswer(record(objectRegistry.job));
}

QHttpServerResponse project(const RouteCall &)
{
    return Daemon::jsonAnswer(record(objectRegistry.project));
}

QHttpServerResponse session(const RouteCall &)
{
    return Daemon::jsonAnswer(record(objectRegistry.session));
}

QHttpServerResponse setConv(const RouteCall &call)
{
    QJsonObject body;
    if (!Daemon::readJsonBody(call.request, body))
        return Daemon::badRequest({{QStringLiteral("qty"), 10000}});
    // Missing or no number is 0; a number no target can be (negative, beyond the count's
    // range) is refused before it reaches the run.
    const QJsonValue qtyValue = body.value(QStringLiteral("qty"));
    const double qty = qtyValue.isDouble() ? qtyValue.toDouble() : 0.0;
    if (!std::isfinite(qty) || qty < 0 || qty > std::numeric_limits<qint32>::max())
        return Daemon::badRequest({{QStringLiteral("error"), QStringLiteral("bad qty")},
                                   {QStringLiteral("example"), QJsonObject{{QStringLiteral("qty"), 10000}}}});
    if (Conv *conv = objectRegistry.conv) {
        conv->setQuantity(truncateToInt32(qty));
        conv->setCount(0);
    }
    return Daemon::jsonAnswer(convState());
}

QHttpServerResponse conv(const RouteCall &)
{
    return Daemon::jsonAnswer(convState());
}

QHttpServerResponse jobs(const RouteCall &)
{
    return list("job9");
}

QHttpServerResponse sessions(const RouteCall &)
{
    return list("session9");
}

QHttpServerResponse projects(const RouteCall &)
{
    return list("project9");
}

} // namespace RecordsRoutes
