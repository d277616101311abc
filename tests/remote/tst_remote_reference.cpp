#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "Installation.h"
#include "RemoteWorld.h"

// docs/remote.md has a row for every route: its method, path and whether the token is
// needed, and names the routes that wait for the machine. The rows are held against the table of rules the
// server registers and against what a running server with a token answers a client without it. Its table of
// bad values in a body is sent to the real program as written there, and every answer must carry the code the
// page gives.
class TstRemoteReference : public QObject {
    Q_OBJECT

private slots:
    void pageListsExactlyTheRegisteredRoutes();
    void tokenColumnIsWhatTheServerAsks();
    void badBodiesAnswerWhatThePageSays();
    void waitingRoutesAreThoseThatWait();

private:
    struct Row {
        QByteArray method; // GET, POST or ANY
        QString path;
        bool token;
    };
    static QStringList pageLines();
    static QList<Row> pageRows();
};

namespace {

// The cells of a table line "| a | b |", trimmed.
QStringList cellsOf(const QString &line)
{
    QStringList cells = line.trimmed().split(QLatin1Char('|'));
    if (cells.size() < 3)
        return {};
    cells = cells.mid(1, cells.size() - 2);
    for (QString &cell : cells)
        cell = cell.trimmed();
    return cells;
}

// The text between the first pair of backticks of a cell.
QString quoted(const QString &cell)
{
    const qsizetype from = cell.indexOf(QLatin1Char('`'));
    const qsizetype to = cell.indexOf(QLatin1Char('`'), from + 1);
    return from < 0 || to < 0 ? QString() : cell.mid(from + 1, to - from - 1);
}

// body with the member at path ("option.speed") set to value.
QJsonObject withMember(QJsonObject body, const QStringList &path, const QJsonValue &value)
{
    if (path.size() == 1) {
        body.insert(path.first(), value);
        return body;
    }
    body.insert(path.first(), withMember(body.value(path.first()).toObject(), path.mid(1), value));
    return body;
}

} // namespace

QStringList TstRemoteReference::pageLines()
{
    QFile page(QStringLiteral(HANDLER_SOURCE_DIR "/docs/remote.md"));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("docs/remote.md cannot be read");
    return QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
}

QList<TstRemoteReference::Row> TstRemoteReference::pageRows()
{
    // | GET | `/active_id` | yes | ...
    static const QRegularExpression row(
        QStringLiteral(R"(^\|\s*(GET|POST|ANY)\s*\|\s*`([^`]+)`\s*\|\s*(yes|no)\s*\|)"));
    QList<Row> rows;
    const QStringList lines = pageLines();
    for (const QString &line : lines)
        if (const QRegularExpressionMatch match = row.match(line); match.hasMatch())
            rows.append(
                {match.captured(1).toLatin1(), match.captured(2), match.captured(3) == QLatin1String("yes")});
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
        QFAIL(qPrintable(QStringLiteral("in docs/remote.md, not registered: ") +
                         unknown.join(QStringLiteral(", "))));
    QCOMPARE(documented.size(), QSet<QString>(documented.cbegin(), documented.cend()).size());
    QCOMPARE(documented.size(), registered.size());
}

// The page's list of routes that wait for the machine (one at a time, behind each other in
// their lane) is the routes the server serves on its waiting and change lanes, no more and
// no fewer.
void TstRemoteReference::waitingRoutesAreThoseThatWait()
{
    const QStringList lines = pageLines();
    const qsizetype from = lines.indexOf(QStringLiteral("<!-- BEGIN waiting routes -->"));
    const qsizetype to = lines.indexOf(QStringLiteral("<!-- END waiting routes -->"));
    QVERIFY2(from >= 0 && to > from, "docs/remote.md has no list of the routes that wait");
    static const QRegularExpression named(QStringLiteral("`((?:GET|POST|ANY) /[^`\\s]+)`"));
    QSet<QString> documented;
    for (const QString &line : lines.mid(from + 1, to - from - 1))
        for (const QRegularExpressionMatch &match : named.globalMatch(line))
            documented.insert(match.captured(1));
    QSet<QString> waiting;
    for (const Route &route : daemonRoutes) {
        if (route.lane == RouteLane::Inline)
            continue;
        const QString method = route.method == RouteMethod::Get    ? QStringLiteral("GET")
                               : route.method == RouteMethod::Post ? QStringLiteral("POST")
                                                                   : QStringLiteral("ANY");
        waiting.insert(method + QLatin1Char(' ') + QLatin1String(route.path));
    }
    QStringList missing = (waiting - documented).values();
    QStringList extra = (documented - waiting).values();
    missing.sort();
    extra.sort();
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("waiting, not in the list: ") + missing.join(", ")));
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("in the list, not waiting: ") + extra.join(", ")));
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
        const HttpAnswer answer =
            world.http(method, path, method == "POST" ? QByteArray("{}") : QByteArray(), basic);
        const bool refused = answer.status == 401;
        if (refused != row.token)
            wrong << QStringLiteral("%1 %2 answered %3")
                         .arg(QString::fromLatin1(row.method), row.path)
                         .arg(answer.status);
    }
    if (!wrong.isEmpty())
        QFAIL(qPrintable(QStringLiteral("token column of docs/remote.md: ") +
                         wrong.join(QStringLiteral(", "))));
}

void TstRemoteReference::badBodiesAnswerWhatThePageSays()
{
    const QStringList lines = pageLines();
    // The routes whose row names a body (not "—", not query items): each must be in the
    // table of bad values, so a new body route cannot go unchecked.
    QSet<QString> bodyRoutes;
    for (const QString &line : lines) {
        const QStringList cells = cellsOf(line);
        if (cells.size() >= 5 && cells.at(0) == QLatin1String("POST") && cells.at(3) != QStringLiteral("—") &&
            !cells.at(3).startsWith(QLatin1String("query")))
            bodyRoutes.insert(QStringLiteral("POST ") + quoted(cells.at(1)));
    }
    QVERIFY2(bodyRoutes.size() >= 10,
             qPrintable(QStringList(bodyRoutes.cbegin(), bodyRoutes.cend()).join(", ")));

    // | Route | Good body | Member | A text `"5"` | ... | No JSON `qty=5` |: each bad value is
    // the backticked text of its column's head. indexOf() takes only a whole line that matches.
    const qsizetype header =
        lines.indexOf(QRegularExpression(QStringLiteral(R"(\|\s*Route\s*\|\s*Good body\s*\|.*)")));
    QVERIFY2(header >= 0, "docs/remote.md has no table of bad values in a body");
    const QStringList columns = cellsOf(lines.at(header));
    QCOMPARE(columns.size(), 8);
    struct Bad {
        QString name;
        QByteArray text; // a JSON value for the member, or the whole body when raw
        bool raw;
    };
    QList<Bad> bads;
    for (qsizetype c = 3; c < columns.size(); ++c) {
        const QString value = quoted(columns.at(c));
        QVERIFY2(!value.isEmpty(), qPrintable(columns.at(c)));
        bads.append({columns.at(c), value.toUtf8(), columns.at(c).startsWith(QLatin1String("No JSON"))});
    }

    struct Case {
        QString route;
        QString path;
        QByteArray body;
        int expected;
        QString cell;
    };
    QList<Case> cases;
    QSet<QString> tabled;
    static const QRegularExpression code(QStringLiteral(R"(^(\d{3})\b)"));
    for (qsizetype i = header + 2; i < lines.size() && lines.at(i).startsWith(QLatin1Char('|')); ++i) {
        const QStringList cells = cellsOf(lines.at(i));
        QVERIFY2(cells.size() == columns.size(), qPrintable(lines.at(i)));
        const QString route = quoted(cells.at(0));
        QVERIFY2(route.startsWith(QLatin1String("POST /")), qPrintable(lines.at(i)));
        tabled.insert(route);
        QJsonParseError error;
        const QJsonObject good = QJsonDocument::fromJson(quoted(cells.at(1)).toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError && !good.isEmpty(), qPrintable(lines.at(i)));
        const QStringList member = quoted(cells.at(2)).split(QLatin1Char('.'));
        for (qsizetype b = 0; b < bads.size(); ++b) {
            const QString cell = cells.at(3 + b);
            const QRegularExpressionMatch number = code.match(cell);
            QVERIFY2(number.hasMatch(),
                     qPrintable(route + QStringLiteral(": no code in \"") + cell + QLatin1Char('"')));
            QByteArray body = bads.at(b).text;
            if (!bads.at(b).raw) {
                const QJsonValue value = QJsonDocument::fromJson("[" + body + "]").array().first();
                body = QJsonDocument(withMember(good, member, value)).toJson(QJsonDocument::Compact);
            }
            cases.append({route, route.mid(5), body, number.captured(1).toInt(), bads.at(b).name});
        }
    }
    for (const QString &route : std::as_const(bodyRoutes))
        QVERIFY2(tabled.contains(route),
                 qPrintable(route + QStringLiteral(" takes a body but has no row of bad values")));
    for (const QString &route : std::as_const(tabled))
        QVERIFY2(bodyRoutes.contains(route),
                 qPrintable(route + QStringLiteral(" has bad values but no body route")));

    // The whole program, up and homed, on free ports.
    Installation installation;
    QProcess program;
    installation.start(program);
    QVERIFY(program.waitForStarted(30000));
    const int httpPort = installation.servingPorts().first;
    QVERIFY2(httpPort > 0, qPrintable(installation.log().right(4000)));
    QNetworkAccessManager client;
    const auto send = [&](const QByteArray &method, const QString &path, const QByteArray &body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = client.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(30000);
        const HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                reply->readAll()};
        reply->deleteLater();
        return answer;
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        send("GET", QStringLiteral("/active_id"), {}).json().value("activeId").toInt(-9) == 0, 60000);

    // Every member the job's answer has is explained in its row.
    QStringList jobRow;
    for (const QString &line : lines)
        if (const QStringList cells = cellsOf(line); cells.size() >= 5 &&
                                                     cells.at(0) == QLatin1String("GET") &&
                                                     quoted(cells.at(1)) == QLatin1String("/job"))
            for (auto it = QRegularExpression(QStringLiteral("`([^`]+)`")).globalMatch(cells.at(4));
                 it.hasNext();)
                jobRow << it.next().captured(1);
    const QJsonObject job = send("GET", QStringLiteral("/job"), {}).json();
    QVERIFY(!job.isEmpty());
    for (const QString &key : job.keys())
        QVERIFY2(jobRow.contains(key), qPrintable(QStringLiteral("GET /job answers \"%1\"; its row says %2")
                                                      .arg(key, jobRow.join(QStringLiteral(", ")))));

    QStringList wrong;
    for (const Case &c : std::as_const(cases)) {
        const HttpAnswer answer = send("POST", c.path, c.body);
        if (answer.status != c.expected)
            wrong << QStringLiteral("%1 %2 (%3): answered %4 %5, the page says %6")
                         .arg(c.route, QString::fromUtf8(c.body), c.cell)
                         .arg(answer.status)
                         .arg(QString::fromUtf8(answer.body.left(200)))
                         .arg(c.expected);
    }
    program.terminate();
    QVERIFY(program.waitForFinished(60000));
    if (!wrong.isEmpty())
        QFAIL(qPrintable(QStringLiteral("bad values of docs/remote.md:\n") + wrong.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstRemoteReference)
#include "tst_remote_reference.moc"
