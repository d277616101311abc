#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// A request's head as the listener read it; header names in lower case.
struct RequestHead {
    QByteArray method;
    QByteArray path; // query stripped
    qint64 length = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray value(const QByteArray &name) const;
};

// What to do with a request: status 0 lets it go on with bodies up to cap bytes; any
// other status answers it with body (and the extra headers) in its place.
struct Verdict {
    int status = 0;
    qint64 cap = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString why; // logged with a refusal
    // A request without the token (on a route open to all while a token is set): its body
    // is closed first when an authorised one needs the room.
    bool yields = false;
    // A request with the token, while one is set: served ahead of those without, and never
    // closed for room.
    bool authorised = false;
    // A request served ahead of everything not urgent (a halt that may halt).
    bool urgent = false;
};

// The server's judgement of a head: access, size, urgency.
using Admit = std::function<Verdict(const RequestHead &head)>;

// Reading request heads, without sockets: the one reader of heads for the look at a new
// connection's first bytes and for the connection's own framing, so that what the look
// rates is what the framing serves. Each line is judged as strictly as the strictest
// reader would, since a line one reader takes as a header and another as something else
// lets a request through that was never judged.
class HeadReader {
public:
    // Everything taken from a whole head.
    struct Read {
        RequestHead head;
        // The head the server reads, rebuilt from what was judged, never the client's own.
        QByteArray request;
        QByteArray authorization;
        bool closeAfter = false;
        // A refusal: the status, its answer's body (empty for the reason's text).
        int status = 0;
        QByteArray body;
    };
    static Read read(const QByteArray &text);

    // Blank lines before a head are allowed and dropped.
    static void skipBlankLines(const char *data, qsizetype size, qsizetype &at);
    // Scans a head from at on, lineLength carrying the length of the line begun before; true
    // with at past the blank line that ends it.
    static bool scanHead(const char *data, qsizetype size, qsizetype &at, int &lineLength);

    // What the bytes a client has sent so far hold, for the room they may take.
    enum class Look : quint8 {
        Nothing,    // no byte of a request (none, or blank lines only)
        Partial,    // a request begun: its head, or the body it announces, not whole yet
        Whole,      // a whole request, or one that is refused whole (its answer is due)
        Privileged, // the token's (a whole line of it is enough)
        Halt,       // a whole halt that may halt (with the token, while one is set)
    };
    static Look look(QByteArrayView bytes, const Admit &admit);

    // With a token set, whether the whole lines of a head begun carry it: the connection is
    // the token's before the head is whole, however its client splits the rest.
    static bool carriesToken(QByteArrayView bytes, const Admit &admit);

    static QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                             const QList<QPair<QByteArray, QByteArray>> &headers, bool close);
    static QByteArray reasonOf(int status);
    // The answer a connection turned away or closed for room hears before it is closed.
    static const QByteArray &busyAnswer();
    // The answer a request closed for a time limit (its head or its body not whole in
    // time) hears before it is closed.
    static const QByteArray &timeoutAnswer();
};
