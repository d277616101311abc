#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "RemoteWorld.h"

// docs/remote.md has a row for every route: its method, path and whether the token is
// needed. The rows are held against the table of rules the server registers and against
// what a running server with a token answers a client without it.
class TstRemoteReference : public QObject {
    Q_OBJECT

private slots:
    void pageListsExactlyTheRegisteredRoutes();
    void tokenColumnIsWhatTheServerAsks();

private:
    struct Row {
        QByteArray method; // GET, POST or ANY
        QString path;
        bool token;
    };
    static QList<Row> pageRows();
};

QList<TstRemoteReference::Row> TstRemoteReference::pageRows()
{
    QFile page(QStringLiteral(HANDLER_SOURCE_DIR "/docs/remote.md"));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("docs/remote.md cannot be read");
    // | GET | `/active_id` | yes | ...
    static const QRegularExpression row(QStringLiteral(R"(^\|\s*(GET|POST|ANY)\s*\|\s*`([^`]+)`\s*\|\s*(yes|no)\s*\|)"));
    QList<Row> rows;
    const QStringList lines = QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (const QRegularExpressionMatch match = row.match(line); match.hasMatch())
            rows.append({match.captured(1).toLatin1(), match.captured(2),
                         match.captured(3) == QLatin1String("yes")});
    return rows;
}

void TstRemoteReference::pageListsExactlyTheRegisteredRoutes()
{
    const auto methodName = [](RouteMethod method) {
        switch (method) {
        case RouteMethod::Get:
            return QStringLiteral("GET");
        case RouteMethod::Post:
            return QStringLiteral("POST");
        case RouteMethod::Any:
            break;
        }
        return QStringLiteral("ANY");
    };
    // The table the machine's server registers, rule by rule, when it starts.
    QStringList registered;
    for (const Route &route : daemonRoutes)
        registered << methodName(route.method) + QLatin1Char(' ') + QLatin1String(route.path);
    QStringList documented;
    for (const Row &row : pageRows())
        documented << QString::fromLatin1(row.method) + QLatin1Char(' ') + row.path;

    QStringList undocumented;
    for (const QString &route : registered)
        if (!documented.contains(route))
            undocumented << route;
    QStringList unknown;
    for (const QString &route : documented)
        if (!registered.contains(route))
            unknown << route;
    if (!undocumented.isEmpty())
        QFAIL(qPrintable(QStringLiteral("registered, no row in docs/remote.md: ") +
                         undocumented.join(QStringLiteral(", "))));
    if (!unknown.isEmpty())
        QFAIL(qPrintable(QStringLiteral("in docs/remote.md, not registered: ") + unknown.join(QStringLiteral(", "))));
    QCOMPARE(documented.size(), QSet<QString>(documented.cbegin(), documented.cend()).size());
    QCOMPARE(documented.size(), registered.size());
}

void TstRemoteReference::tokenColumnIsWhatTheServerAsks()
{
    // The token's refusal comes before any route runs, so no machine is needed. The
    // credentials of "/auth" go with every request: they are no token.
    RemoteWorld world("remote_token=reference-token\n", RemoteWorld::WithDaemon);
    const QList<QPair<QByteArray, QByteArray>> basic{
        {"Authorization", "Basic " + QByteArray("Bertold:blue harbor").toBase64()}};
    const QList<Row> rows = pageRows();
    QVERIFY(!rows.isEmpty());
    QStringList wrong;
    for (const Row &row : rows) {
        QString path = row.path;
        path.replace(QLatin1String("<arg>"), QLatin1String("x"));
        const QByteArray method = row.method == "POST" ? "POST" : "GET";
        const HttpAnswer answer = world.http(method, path, method == "POST" ? QByteArray("{}") : QByteArray(), basic);
        const bool refused = answer.status == 401;
        if (refused != row.token)
            wrong << QStringLiteral("%1 %2 answered %3").arg(QString::fromLatin1(row.method), row.path).arg(answer.status);
    }
    if (!wrong.isEmpty())
        QFAIL(qPrintable(QStringLiteral("token column of docs/remote.md: ") + wrong.join(QStringLiteral(", "))));
}

QTEST_MAIN(TstRemoteReference)
#include "tst_remote_reference.moc"
