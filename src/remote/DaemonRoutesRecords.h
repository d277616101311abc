#pragma once

#include "DaemonRoutes.h"

#include <QJsonObject>

class QSqlDatabase;

// The production scopes, the conversion target and the stored records.
namespace RecordsRoutes {
QHttpServerResponse setProject(const RouteCall &call);
QHttpServerResponse setSession(const RouteCall &call);
QHttpServerResponse setJob(const RouteCall &call);
QHttpServerResponse job(const RouteCall &call);
QHttpServerResponse project(const RouteCall &call);
QHttpServerResponse session(const RouteCall &call);
QHttpServerResponse setConv(const RouteCall &call);
QHttpServerResponse conv(const RouteCall &call);
QHttpServerResponse jobs(const RouteCall &call);
QHttpServerResponse sessions(const RouteCall &call);
QHttpServerResponse projects(const RouteCall &call);

// {"results": [one object per row]}; a BLOB column holding JSON text becomes its
// object. {} when the query fails.
QJsonObject queryToJsonObject(const QString &query, const QSqlDatabase &db);
} // namespace RecordsRoutes
