/*
 * Answers GET requests under /api/v2/json/device with JSON built from the object's properties and
 * the runs it was told of. The constructor sets up the routes and the listening socket, and each
 * request then passes through a lambda into one reply method. A run request records its start time
 * and its place in the run order; the status reply works out from these whether the run is still
 * going.
 */
#include "Nymra.h"

#include "core/Ex.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QTcpServer>
#include <algorithm>

// The comparison is relative, about one part in 10^12, so setting 10.0 again emits nothing and a
// handler that writes the value back cannot loop. From 0, a change to any other value counts.
#define NYMRA_DEFINE_DOUBLE(prop, setter, key, init)                                                         \
    void Nymra::setter(double value)                                                                         \
    {                                                                                                        \
        if (qFuzzyCompare(m_##prop, value))                                                                  \
            return;                                                                                          \
        m_##prop = value;                                                                                    \
        emit prop##Changed();                                                                                \
    }
#define NYMRA_DEFINE_TEXT(prop, setter, key, init)                                                           \
    void Nymra::setter(const QString &value)                                                                 \
    {                                                                                                        \
        if (m_##prop == value)                                                                               \
            return;                                                                                          \
        m_##prop = value;                                                                                    \
        emit prop##Changed();                                                                                \
    }
NYMRA_DOUBLES(NYMRA_DEFINE_DOUBLE)
NYMRA_TEXTS(NYMRA_DEFINE_TEXT)
#undef NYMRA_DEFINE_DOUBLE
#undef NYMRA_DEFINE_TEXT

Nymra::Nymra(QObject *parent) : Nymra(defaultPort, parent) {}

Nymra::Nymra(quint16 port, QObject *parent) : QObject(parent)
{
    start(port);
}

Nymra::~Nymra()
{
    if (tcpServer)
        tcpServer->close();
}

void Nymra::start(quint16 port)
{
    server = new QHttpServer(this);
    using Method = QHttpServerRequest::Method;
    server->route(QStringLiteral("/api/v2/json/device/conf"), Method::Get,
                  [this](const QHttpServerRequest &) { return replyConf(); });
    // The <arg> places reach the lambda in order, here as int, so a path whose unit is not a whole
    // number finds no route. The returned object becomes the JSON body.
    server->route(QStringLiteral("/api/v2/json/device/<arg>/run/<arg>"), Method::Get,
                  [this](int unit, int run, const QHttpServerRequest &) { return replyRun(unit, run); });
    server->route(QStringLiteral("/api/v2/json/device/<arg>/status"), Method::Get,
                  [this](int unit, const QHttpServerRequest &) { return replyStatus(unit); });
    server->route(QStringLiteral("/api/v2/json/device/<arg>/opinfo"), Method::Get,
                  [this](int unit, const QHttpServerRequest &) { return replyOpinfo(unit); });
    server->route(QStringLiteral("/api/v2/json/device/<arg>/is_empty"), Method::Get,
                  [this](int unit, const QHttpServerRequest &) { return replyIsEmpty(unit); });
    server->route(QStringLiteral("/api/v2/json/device/<arg>/ready_to_run"), Method::Get,
                  [this](int unit, const QHttpServerRequest &) { return replyReadyToRun(unit); });
    server->route(QStringLiteral("/api/v2/json/device/<arg>/hwinfo"), Method::Get,
                  [this](int unit, const QHttpServerRequest &) { return replyHwinfo(unit); });

    tcpServer = new QTcpServer(this);
    connect(tcpServer, &QTcpServer::acceptError, this, &Nymra::onAcceptError);
    connect(tcpServer, &QTcpServer::newConnection, this, &Nymra::onNewConnection);
    connect(tcpServer, &QTcpServer::pendingConnectionAvailable, this, &Nymra::onPendingConnectionAvailable);
    m_port = port;
    // Loopback only: a simulator has no business answering the plant network.
    if (tcpServer->listen(QHostAddress::LocalHost, port)) {
        qCDebug(lcX).noquote() << "Server started on port" << tcpServer->serverPort();
        // bind expects a server that is already listening, so it has to follow listen.
        server->bind(tcpServer);
    } else {
        // Visible without debug records, and in the window: the machine would otherwise
        // talk to nobody, or to whoever holds the port.
        m_listenError = tcpServer->errorString();
        qCWarning(lcX).noquote() << "Failed to start server:" << m_listenError;
    }
    startTimer(1000, Qt::CoarseTimer);
}

void Nymra::setWhy(const QStringList &value)
{
    if (m_why == value)
        return;
    m_why = value;
    emit whyChanged();
}

void Nymra::setIsOn(bool value)
{
    if (m_isOn == value)
        return;
    m_isOn = value;
    emit isOnChanged();
}

quint16 Nymra::serverPort() const
{
    return tcpServer && tcpServer->isListening() ? tcpServer->serverPort() : 0;
}

// "S4" gives 4 and "S16" gives 6, as one character counts. An empty mode, or one ending in a
// letter, gives 0, and the per-socket replies then hold empty arrays.
int Nymra::sites() const
{
    if (m_mode.isEmpty())
        return 0;
    const QChar last = m_mode.back();
    return last >= QLatin1Char('0') && last <= QLatin1Char('9') ? last.unicode() - '0' : 0;
}

QJsonObject Nymra::replyConf() const
{
    QJsonObject reply;
#define NYMRA_CONF_ENTRY(prop, setter, key, init) reply.insert(QStringLiteral(key), m_##prop);
    NYMRA_DOUBLES(NYMRA_CONF_ENTRY)
    NYMRA_TEXTS(NYMRA_CONF_ENTRY)
#undef NYMRA_CONF_ENTRY
    reply.insert(QStringLiteral("why"), m_why.join(QLatin1Char(',')));
    return reply;
}

// A new run replaces the unit's former one, finished or not. The run from the path is ignored; the
// order comes from runCount alone.
QJsonObject Nymra::replyRun(int unit, int run)
{
    Q_UNUSED(run);
    runStart[unit] = QDateTime::currentDateTime();
    runNumber[unit] = ++runCount;
    // A unit takes a place on its first run while places are left, and keeps it. With 4 turns,
    // runs of units 5, 2, 5, 7, 0, 1 enrol 5, 2, 7 and 0; unit 1 goes by the wait time alone.
    if (!turnUnits.contains(unit) && turnUnits.size() < m_turns.load())
        turnUnits << unit;
    return QJsonObject{{QStringLiteral("ack"), true}};
}

// Holds all enrolled units until every place is taken, then counts the other enrolled units that
// ran later. With 4 turns two are needed: after runs 1 to 4 of units 0 to 3, units 0 and 1 have
// three and two later runs and are released, while units 2 and 3 have one and none and stay held.
// When unit 0 runs again as run 5, unit 2 reaches two and is released.
bool Nymra::heldForTurn(int unit) const
{
    const int turns = m_turns.load();
    if (turns <= 0 || !turnUnits.contains(unit))
        return false;
    if (turnUnits.size() < turns)
        return true;
    // Done while the gantry serves the last of the others, so it is seen done when the
    // gantry comes back, as a unit that programs no longer than the round.
    const quint64 own = runNumber.value(unit);
    const auto after = std::count_if(turnUnits.cbegin(), turnUnits.cend(), [&](int other) {
        return other != unit && runNumber.value(other) > own;
    });
    return after < std::max(1, turns - 2);
}

// Without a run the status is 2, during one 1, and after it 3 until the next run. The wait counts
// in milliseconds: with 10.0, a request 4 ms after the start gets 1, and one at 10 ms gets 3
// unless the unit is held.
QJsonObject Nymra::replyStatus(int unit) const
{
    const QDateTime started = runStart.value(unit);
    int status = 2;
    if (started.isValid())
        status = m_wait > double(started.msecsTo(QDateTime::currentDateTime())) || heldForTurn(unit) ? 1 : 3;
    return QJsonObject{{QStringLiteral("status"), status}};
}

QJsonObject Nymra::replyOpinfo(int unit) const
{
    Q_UNUSED(unit);
    QJsonArray results;
    const quint32 failing = m_failingSites.load();
    // With 4 sites and mask 5 the results are 1, 0, 1, 0. The test i < 32 comes first because
    // shifting a 32-bit value by 32 or more is undefined.
    for (int i = 0; i < sites(); ++i)
        results.append(i < 32 && (failing & (1u << i)) ? 1 : 0);
    return QJsonObject{{QStringLiteral("opinfo"), results}};
}

QJsonObject Nymra::replyIsEmpty(int unit) const
{
    // This is still a valid JSON object, but without the key, unlike the empty array that zero
    // sites give.
    if (unit == m_badIsEmptyUnit.load())
        return {};
    QJsonArray empty;
    for (int i = 0; i < sites(); ++i)
        empty.append(true);
    return QJsonObject{{QStringLiteral("is_empty"), empty}};
}

QJsonObject Nymra::replyReadyToRun(int unit) const
{
    Q_UNUSED(unit);
    QJsonArray ready;
    // Site 0 is reported as not ready: four sites give false, true, true, true.
    for (int i = 0; i < sites(); ++i)
        ready.append(i != 0);
    return QJsonObject{{QStringLiteral("ready_to_run"), ready}};
}

QJsonObject Nymra::replyHwinfo(int unit) const
{
    return QJsonObject{{QStringLiteral("device"), unit},
                       {QStringLiteral("hwinfo"), QStringLiteral("Hardware information")}};
}

void Nymra::onAcceptError(QAbstractSocket::SocketError socketError)
{
    Q_UNUSED(socketError);
}

void Nymra::onNewConnection() {}

void Nymra::onPendingConnectionAvailable() {}

void Nymra::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
    // Overwrites a value set from outside, so isOn shows the socket's state again within about a
    // second.
    setIsOn(tcpServer && tcpServer->isListening());
}
