#include "HeadReader.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

bool isTokenChar(char ch)
{
    static constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return std::isalnum(static_cast<unsigned char>(ch)) || (ch != 0 && marks.find(ch) != marks.npos);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Printable, blanks and bytes past ASCII: no control character (NUL and a bare CR among
// them) that one parser could read differently from another.
bool isFieldText(QByteArrayView text, bool blanks)
{
    return std::all_of(text.begin(), text.end(), [blanks](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return (u > 0x20 && u != 0x7f) || (blanks && (u == ' ' || u == '\t'));
    });
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &item : list.split(','))
        if (item.trimmed().toLower() == token)
            return true;
    return false;
}

QByteArray connectionOptions(const QByteArray &list)
{
    QByteArrayList kept;
    for (const QByteArray &item : list.split(',')) {
        const QByteArray option = item.trimmed();
        const QByteArray lower = option.toLower();
        if (!option.isEmpty() && lower != "upgrade" && lower != "http2-settings")
            kept.append(option);
    }
    return kept.join(", ");
}

QList<QByteArray> linesOf(QByteArrayView text)
{
    QList<QByteArray> lines = text.toByteArray().split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// Whether bytes hold what (in lower case) in any case; a look at a crowd's bytes makes no copy.
bool mentions(QByteArrayView bytes, QByteArrayView what)
{
    for (qsizetype at = 0; at + what.size() <= bytes.size(); ++at)
        if (QChar::toLower(uchar(bytes[at])) == uchar(what[0]) &&
            qstrnicmp(bytes.data() + at, what.size(), what.data(), what.size()) == 0)
            return true;
    return false;
}

} // namespace

QByteArray RequestHead::value(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first == name)
            return header.second;
    return {};
}

HeadReader::Read HeadReader::read(const QByteArray &text)
{
    Read read;
    const auto refused = [&read](int status, const QByteArray &body = {}) {
        read.status = status;
        read.body = body;
        return read;
    };
    QList<QByteArray> lines = linesOf(text);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QList<QByteArray> first = lines.value(0).split(' ');
    if (first.size() != 3 || !isToken(first[0]) || first[1].isEmpty() || !isFieldText(first[1], false) ||
        (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0"))
        return refused(400);
    // A target in absolute form names its own host, which HTTP puts before the Host header
    // the access check reads: only a path is served (and "*" for OPTIONS).
    if (!first[1].startsWith('/') && !(first[1] == "*" && first[0] == "OPTIONS"))
        return refused(400);
    RequestHead &head = read.head;
    head.method = first[0];
    head.path = first[1];
    if (const qsizetype query = head.path.indexOf('?'); query >= 0)
        head.path.truncate(query);
    QByteArray request = first[0] + ' ' + first[1] + ' ' + first[2] + "\r\n";
    int lengths = 0;
    int hosts = 0;
    int authorizations = 0;
    QByteArray connection;
    bool webSocket = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return refused(400);
        if (!isFieldText(QByteArrayView(line).sliced(colon + 1), true))
            return refused(400);
        const QByteArray value = line.mid(colon + 1).trimmed();
        const QByteArray name = line.left(colon).toLower();
        if (name == "transfer-encoding") {
            if (value.toLower() != "identity")
                return refused(411);
        } else if (name == "content-length") {
            // Two lengths, even equal ones, leave the body's end to whoever reads it.
            bool ok = false;
            head.length = value.toLongLong(&ok);
            if (!ok || ++lengths > 1 ||
                !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                return refused(400);
        } else if (name == "upgrade") {
            // HTTP lets a server ignore an upgrade it does not take (h2c, say), and the
            // request is then answered as if it had none. Passed on, the server would
            // answer it and then the protocol it names as well.
            webSocket = webSocket || hasToken(value, "websocket");
        } else if (name == "http2-settings") {
            // Belongs to the h2c upgrade, which goes with it.
        } else if (name == "authorization") {
            // The credentials travel beside the request, never through the server. Two
            // leave the one the access check read and the one a route reads to chance.
            if (++authorizations > 1)
                return refused(400);
            read.authorization = value;
        } else if (name == "connection") {
            connection += value + ',';
        } else {
            // Two hosts leave the one the access check read to chance.
            if (name == "host" && ++hosts > 1)
                return refused(400);
            request += line.left(colon) + ": " + value + "\r\n";
        }
        head.headers.append({name, value});
    }
    // A WebSocket client asked for the push channel on the wrong port: told so once,
    // never handed to a WebSocket server that is not there.
    if (webSocket || first[0] == "CONNECT")
        return refused(400, "No protocol upgrade on this port\n");
    // The connection's options without the upgrade and the headers only it named.
    if (const QByteArray kept = connectionOptions(connection); !kept.isEmpty())
        request += "Connection: " + kept + "\r\n";
    if (head.length > 0)
        request += "Content-Length: " + QByteArray::number(head.length) + "\r\n";
    request += "\r\n";
    read.closeAfter =
        hasToken(connection, "close") || (first[2] == "HTTP/1.0" && !hasToken(connection, "keep-alive"));
    read.request = std::move(request);
    return read;
}

void HeadReader::skipBlankLines(const char *data, qsizetype size, qsizetype &at)
{
    while (at < size && (data[at] == '\r' || data[at] == '\n'))
        ++at;
}

bool HeadReader::scanHead(const char *data, qsizetype size, qsizetype &at, int &lineLength)
{
    for (; at < size; ++at) {
        const char ch = data[at];
        if (ch == '\n') {
            if (lineLength == 0) {
                ++at;
                return true;
            }
            lineLength = 0;
        } else if (ch != '\r') {
            ++lineLength;
        }
    }
    return false;
}

bool HeadReader::carriesToken(QByteArrayView bytes, const Admit &admit)
{
    if (!admit || !mentions(bytes, "authorization"))
        return false;
    // Whole lines only: a line cut short may still grow into another value.
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return false;
    const QList<QByteArray> lines = linesOf(bytes.first(end));
    RequestHead head;
    const QList<QByteArray> first = lines.value(0).split(' ');
    head.method = first.value(0);
    head.path = first.value(1);
    if (const qsizetype query = head.path.indexOf('?'); query >= 0)
        head.path.truncate(query);
    int authorizations = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        if (name == "authorization" && ++authorizations > 1)
            return false; // refused once the head is whole
        head.headers.append({name, lines[i].mid(colon + 1).trimmed()});
    }
    return authorizations == 1 && admit(head).authorised;
}

HeadReader::Look HeadReader::look(QByteArrayView bytes, const Admit &admit)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    skipBlankLines(data, size, start);
    if (start >= size)
        return Look::Nothing;
    qsizetype at = start;
    int lineLength = 0;
    if (!scanHead(data, size, at, lineLength))
        return carriesToken(bytes.sliced(start), admit) ? Look::Privileged : Look::Partial;
    const QByteArrayView text = bytes.sliced(start, at - start);
    const Read whole = read(text.toByteArray());
    if (whole.status != 0)
        return Look::Whole;
    // Only a halt, a request with credentials or one with a body needs the server's word.
    if (whole.head.length == 0 && !mentions(text, "/halt") && !mentions(text, "authorization"))
        return Look::Whole;
    const Verdict verdict = admit ? admit(whole.head) : Verdict{};
    if (verdict.status != 0 || whole.head.length > verdict.cap)
        return Look::Whole;
    if (verdict.urgent)
        return Look::Halt;
    if (verdict.authorised)
        return Look::Privileged;
    return size - at >= whole.head.length ? Look::Whole : Look::Partial;
}

QByteArray HeadReader::answer(int status, const QByteArray &reason, const QByteArray &body,
                              const QList<QPair<QByteArray, QByteArray>> &headers, bool close)
{
    QByteArray text =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: text/plain\r\n";
    for (const auto &header : headers)
        text += header.first + ": " + header.second + "\r\n";
    if (close)
        text += "Connection: close\r\n";
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return text;
}

QByteArray HeadReader::reasonOf(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Refused";
    }
}

const QByteArray &HeadReader::busyAnswer()
{
    static const QByteArray text =
        answer(503, "Service Unavailable", "Service Unavailable: too many connections\n",
               {{"Retry-After", "1"}}, true);
    return text;
}

const QByteArray &HeadReader::timeoutAnswer()
{
    static const QByteArray text =
        answer(408, "Request Timeout", "Request Timeout: the request did not come whole in time\n", {}, true);
    return text;
}
