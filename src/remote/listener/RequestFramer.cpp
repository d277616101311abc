#include "RequestFramer.h"

#include "ClientStream.h"
#include "DaemonSocket.h"
#include "core/Ex.h"

#include <limits>

RequestFramer::RequestFramer(Admit admit, ListenerConnections &connections, Host &host)
    : m_admit(std::move(admit)), m_connections(connections), m_host(host)
{
}

void RequestFramer::fill(DaemonSocket *socket, ListenerConnection &c)
{
    ClientStream *client = socket->client();
    while (!c.gone && !c.closing) {
        // Read on, for a connection that ends after its held answer: what was sent with those
        // is read away, so that the close does not reset the connection over that answer.
        if (c.ready.size() > ListenerLimits::requestsAhead) {
            m_host.overrun(socket, c);
            continue;
        }
        // One request ready is served in its turn before the next is framed; while the
        // server holds one, those behind it are framed and counted.
        if (!c.ready.isEmpty() && !c.held)
            return;
        // A client that does not take its answers waits for them before anything more
        // is read from it; the idle limit ends a client that never does.
        if (client->bytesToWrite() > ListenerLimits::unsentPerClientBytes)
            return;
        if (!c.ready.isEmpty() && c.readyBytes + c.request.size() >= ListenerLimits::unsentPerClientBytes)
            return;
        if (c.inboxAt >= c.inbox.size()) {
            if (client->bytesAvailable() <= 0)
                return;
            // No more than there is: an array of the full chunk would stay with each of
            // thousands of connections that sent a line.
            c.inbox = client->read(std::min(ListenerLimits::readChunkBytes, client->bytesAvailable()));
            c.inboxAt = 0;
        }
        frame(socket, c);
        if (c.state == ListenerConnection::Drain && c.remaining <= 0 && c.answeredRefusal &&
            c.ready.isEmpty()) {
            client->disconnectFromHost();
            return;
        }
    }
}

void RequestFramer::frame(DaemonSocket *socket, ListenerConnection &c)
{
    const char *data = c.inbox.constData();
    const qsizetype size = c.inbox.size();
    qsizetype &at = c.inboxAt;
    while (at < size) {
        switch (c.state) {
        case ListenerConnection::Drain:
            c.remaining -= size - at;
            at = size;
            return;
        case ListenerConnection::Body: {
            const qsizetype take = qsizetype(std::min<qint64>(c.remaining, size - at));
            if (!c.discardBody)
                c.request.append(data + at, take);
            at += take;
            c.remaining -= take;
            if (c.remaining > 0)
                return;
            c.state = ListenerConnection::Head;
            c.bodyStarted.invalidate();
            if (!c.discardBody)
                queueRequest(c);
            c.discardBody = false;
            return;
        }
        case ListenerConnection::Head: {
            // The clock runs from the first byte, blank lines included: a client sending
            // one byte at a time never completes a head and never looks idle either.
            if (!c.headStarted.isValid())
                c.headStarted.start();
            if (c.head.isEmpty())
                HeadReader::skipBlankLines(data, size, at);
            const qsizetype start = at;
            const bool complete = HeadReader::scanHead(data, size, at, c.lineLength);
            c.head.append(data + start, at - start);
            if (c.head.size() > ListenerLimits::headBytes)
                return refuse(socket, c, 431);
            if (!complete) {
                // The token in a whole line of the head so far makes the connection the
                // token's now, however the client splits the rest.
                if (!c.authorised && QByteArrayView(data + start, at - start).contains('\n'))
                    c.authorised = HeadReader::carriesToken(c.head, m_admit);
                return;
            }
            c.headStarted.invalidate();
            headComplete(socket, c);
            return;
        }
        }
    }
}

void RequestFramer::queueRequest(ListenerConnection &c)
{
    c.readyBytes += c.request.size();
    c.ready.append(PendingRequest{std::exchange(c.request, {}),
                                  std::exchange(c.authorization, {}),
                                  {},
                                  std::exchange(c.closeAfter, false),
                                  std::exchange(c.budget, 0),
                                  std::exchange(c.urgent, false)});
    // Nothing after a request that ends the connection is read as a request.
    if (c.ready.last().closeAfter) {
        c.state = ListenerConnection::Drain;
        c.remaining = std::numeric_limits<qint64>::max();
    }
}

void RequestFramer::headComplete(DaemonSocket *socket, ListenerConnection &c)
{
    c.lineLength = 0;
    HeadReader::Read read = HeadReader::read(std::exchange(c.head, {}));
    if (read.status != 0)
        return refuse(socket, c, read.status, read.body);
    const RequestHead &head = read.head;
    QByteArray request = std::move(read.request);
    c.authorization = std::move(read.authorization);
    c.closeAfter = read.closeAfter;
    const Verdict verdict = m_admit ? m_admit(head) : Verdict{};
    if (head.length > verdict.cap) {
        if (m_host.mayWarn(socket, "body too large"))
            qCWarning(lcX).noquote() << "body too large:" << head.length << "bytes for"
                                     << outsideText(head.method + ' ' + head.path) << "limit" << verdict.cap;
        refuse(socket, c, 413);
        c.remaining = head.length;
        return;
    }
    c.remaining = head.length;
    c.state = c.remaining > 0 ? ListenerConnection::Body : ListenerConnection::Head;
    if (c.state == ListenerConnection::Body) {
        c.bodyStarted.start();
        c.bodyMs = ListenerLimits::bodyLimitMs(head.length);
    }
    Verdict refusal = verdict;
    // A request with the token never waits for bodies without one.
    if (refusal.status == 0 && m_bodyBytes + head.length > m_bodyBudget &&
        (verdict.yields || !makeBodyRoom(socket, head.length))) {
        refusal.status = 503;
        refusal.body = "Service Unavailable\n";
        refusal.headers = {{"Retry-After", "1"}};
        refusal.why = QStringLiteral("body of %1 bytes over the budget, %2 of %3 in use")
                          .arg(head.length)
                          .arg(m_bodyBytes)
                          .arg(m_bodyBudget);
    }
    if (refusal.status != 0) {
        if (m_host.mayWarn(socket, "request refused"))
            qCWarning(lcX).noquote() << "request refused:" << outsideText(head.method + ' ' + head.path)
                                     << refusal.why;
        // Answered in the request's turn; its body is read past without being kept.
        c.discardBody = true;
        c.authorization.clear();
        const QByteArray answer = HeadReader::answer(refusal.status, HeadReader::reasonOf(refusal.status),
                                                     refusal.body, refusal.headers, c.closeAfter);
        c.readyBytes += answer.size();
        c.ready.append(PendingRequest{{}, {}, answer, std::exchange(c.closeAfter, false), 0});
        if (c.ready.last().closeAfter)
            c.state = ListenerConnection::Drain;
        return;
    }
    c.budget = head.length;
    c.yields = verdict.yields;
    c.urgent = verdict.urgent;
    c.authorised = c.authorised || verdict.authorised;
    m_bodyBytes += head.length;
    request.reserve(request.size() + head.length);
    c.request = std::move(request);
    if (c.state == ListenerConnection::Head)
        queueRequest(c);
}

bool RequestFramer::makeBodyRoom(const DaemonSocket *asking, qint64 need)
{
    QList<QPair<qint64, DaemonSocket *>> yielding; // waited ms, connection
    qint64 held = 0;
    for (auto &[socket, c] : m_connections) {
        if (socket == asking || c.gone || c.state != ListenerConnection::Body || !c.yields || c.discardBody ||
            c.budget <= 0)
            continue;
        yielding.append({c.bodyStarted.isValid() ? c.bodyStarted.elapsed() : 0, socket});
        held += c.budget;
    }
    if (m_bodyBytes - held + need > m_bodyBudget)
        return false;
    std::sort(yielding.begin(), yielding.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[waited, socket] : std::as_const(yielding)) {
        if (m_bodyBytes + need <= m_bodyBudget)
            break;
        auto it = m_connections.find(socket);
        if (it != m_connections.end() && !it->second.gone)
            m_host.close(socket, it->second, "body without the token closed for one with it");
    }
    return m_bodyBytes + need <= m_bodyBudget;
}

void RequestFramer::refuse(DaemonSocket *socket, ListenerConnection &c, int status, const QByteArray &body)
{
    const QByteArray reason = HeadReader::reasonOf(status);
    if (m_host.mayWarn(socket, "request refused"))
        qCWarning(lcX).noquote() << "request refused:" << status << reason
                                 << socket->peerAddress().toString();
    // Whatever follows on the connection is never served; answers to requests before
    // this one still go out first.
    drain(c);
    const QByteArray answer =
        HeadReader::answer(status, reason, body.isEmpty() ? reason + '\n' : body, {}, true);
    c.readyBytes += answer.size();
    c.ready.append(PendingRequest{{}, {}, answer, true, 0});
}

void RequestFramer::drain(ListenerConnection &c)
{
    c.state = ListenerConnection::Drain;
    c.remaining = std::numeric_limits<qint64>::max();
    c.head.clear();
    c.headStarted.invalidate();
    m_bodyBytes -= std::exchange(c.budget, 0);
    c.request.clear();
    c.authorization.clear();
    c.closeAfter = false;
    c.discardBody = false;
    c.bodyStarted.invalidate();
}

void RequestFramer::dropTheRest(ListenerConnection &c)
{
    dropQueued(c);
    drain(c);
}

void RequestFramer::dropQueued(ListenerConnection &c)
{
    for (const PendingRequest &pending : std::as_const(c.ready))
        m_bodyBytes -= pending.budget;
    c.ready.clear();
    c.readyBytes = 0;
    m_bodyBytes -= std::exchange(c.budget, 0);
    c.request.clear();
}

void RequestFramer::forgetInbox(ListenerConnection &c)
{
    c.bodyStarted.invalidate();
    c.inbox.clear();
    c.inboxAt = 0;
    c.head.clear();
}
