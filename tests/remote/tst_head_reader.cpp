// Request heads read without sockets: what a head is refused for, what the server is handed
// in its place, and what a connection's first bytes hold for the room it may take.

#include "remote/listener/HeadReader.h"

#include <QTest>

namespace {

// The server's judgement as far as these tests need it: the token "s3cret" when one is set,
// a halt that may halt, and bodies of at most 16 bytes.
Admit admitWith(bool token)
{
    // The token flag is captured by value, since the returned function outlives this call. The cap
    // of 16 lets the look rows below tell a body of 10 bytes, worth waiting for, from one of 99,
    // which is refused from its head alone.
    return [token](const RequestHead &head) {
        Verdict verdict;
        verdict.cap = 16;
        const bool authorised = head.value("authorization") == "Bearer s3cret";
        // Without a token set nobody counts as authorised, even with the right header. That is why
        // the same bearer line gives Privileged in one look row and Partial in another.
        verdict.authorised = token && authorised;
        // A halt needs the token just where one is set; with none set, any GET of /halt is urgent.
        verdict.urgent = head.method == "GET" && head.path == "/halt" && (!token || authorised);
        return verdict;
    };
}

} // namespace

// Each data function fills the table for the test of the same name, which Qt Test then runs once
// for each row. HeadReader is called directly on plain bytes.
class TstHeadReader : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void scanInPieces();
    void look_data();
    void look();
};

// A status of 0 stands for a head that is taken, any other for the HTTP status it is refused with.
// For a refused head read() compares the status alone, so the remaining columns of those rows are
// mere fillers.
void TstHeadReader::read_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closeAfter");
    // What the rebuilt head the server reads holds and never holds ("" for nothing to check).
    QTest::addColumn<QByteArray>("holds");
    QTest::addColumn<QByteArray>("never");
    const QByteArray host("Host: 127.0.0.1\r\n");
    QTest::newRow("plain GET") << "GET /active_id?x=1 HTTP/1.1\r\n" + host + "\r\n"
                               << 0 << false
                               << QByteArray("GET /active_id?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                               << QByteArray();
    // Looks for the value of the token rather than the header's name, so a copy under any other
    // header would fail too.
    QTest::newRow("credentials go beside the request")
        << "GET /a HTTP/1.1\r\nAuthorization: Bearer s3cret\r\n" + host + "\r\n"
        << 0 << false << QByteArray() << QByteArray("s3cret");
    // HTTP/1.0 closes after the answer unless the client asks to keep the connection; HTTP/1.1 has
    // it the other way round, as the plain GET shows.
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /a HTTP/1.0\r\n\r\n") << 0 << true << QByteArray()
                                     << QByteArray();
    QTest::newRow("HTTP/1.0 keep-alive stays")
        << QByteArray("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << 0 << false
        << QByteArray("Connection: keep-alive") << QByteArray();
    QTest::newRow("Connection: close") << "GET /a HTTP/1.1\r\nConnection: Close\r\n" + host + "\r\n"
                                       << 0 << true << QByteArray() << QByteArray();
    // Searching for pgrade without its first letter catches both the header's name and the
    // Connection option, in either case of the U. The request goes on as plain HTTP/1.1, where the
    // websocket upgrade further down is refused.
    QTest::newRow("h2c upgrade ignored")
        << QByteArray("GET /a HTTP/1.1\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n"
                      "HTTP2-Settings: AAMAAABkAAQCAAAAAAIAAAAA\r\n\r\n")
        << 0 << false << QByteArray() << QByteArray("pgrade");
    // Lines ended by a line feed alone are taken, but the rebuilt head ends them with CR LF.
    QTest::newRow("bare line feeds") << QByteArray("GET /a HTTP/1.1\nHost: x\n\n") << 0 << false
                                     << QByteArray("Host: x\r\n") << QByteArray();
    QTest::newRow("length kept") << QByteArray("POST /a HTTP/1.1\r\nContent-Length: 7\r\n\r\n") << 0 << false
                                 << QByteArray("Content-Length: 7\r\n") << QByteArray();
    QTest::newRow("HTTP/2.0") << QByteArray("GET /a HTTP/2.0\r\n\r\n") << 400 << false << QByteArray()
                              << QByteArray();
    QTest::newRow("blank before the colon")
        << QByteArray("GET /a HTTP/1.1\r\nHost : x\r\n\r\n") << 400 << false << QByteArray() << QByteArray();
    QTest::newRow("folded line") << "GET /a HTTP/1.1\r\n" + host + " folded\r\n\r\n"
                                 << 400 << false << QByteArray() << QByteArray();
    QTest::newRow("bare CR in a value")
        << QByteArray("GET /a HTTP/1.1\r\nX: a\rb\r\n\r\n") << 400 << false << QByteArray() << QByteArray();
    // Even two equal lengths are refused, so the end of a body never hangs on which of them a
    // reader picks.
    QTest::newRow("two lengths, equal")
        << QByteArray("POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n") << 400 << false
        << QByteArray() << QByteArray();
    QTest::newRow("signed length") << QByteArray("POST /a HTTP/1.1\r\nContent-Length: +1\r\n\r\n") << 400
                                   << false << QByteArray() << QByteArray();
    // A body without a stated length gets 411 (Length Required) in place of the general 400.
    QTest::newRow("chunked") << QByteArray("POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 411
                             << false << QByteArray() << QByteArray();
    QTest::newRow("two hosts") << "GET /a HTTP/1.1\r\n" + host + host + "\r\n"
                               << 400 << false << QByteArray() << QByteArray();
    QTest::newRow("two credentials")
        << QByteArray("GET /a HTTP/1.1\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b\r\n\r\n") << 400
        << false << QByteArray() << QByteArray();
    QTest::newRow("WebSocket upgrade") << QByteArray("GET /a HTTP/1.1\r\nUpgrade: websocket\r\n\r\n") << 400
                                       << false << QByteArray() << QByteArray();
    QTest::newRow("CONNECT") << QByteArray("CONNECT a:1 HTTP/1.1\r\n\r\n") << 400 << false << QByteArray()
                             << QByteArray();
    // The target's own host would come before the Host header the access check reads.
    QTest::newRow("absolute form") << "GET http://other.example/active_id HTTP/1.1\r\n" + host + "\r\n"
                                   << 400 << false << QByteArray() << QByteArray();
    QTest::newRow("absolute form naming this host")
        << "GET http://127.0.0.1/active_id HTTP/1.1\r\n" + host + "\r\n" << 400 << false << QByteArray()
        << QByteArray();
    QTest::newRow("target without a slash") << "GET active_id HTTP/1.1\r\n" + host + "\r\n" << 400 << false
                                            << QByteArray() << QByteArray();
    // The asterisk is a target for OPTIONS; the GET in the next row is refused for it.
    QTest::newRow("asterisk of OPTIONS") << "OPTIONS * HTTP/1.1\r\n" + host + "\r\n" << 0 << false
                                         << QByteArray("OPTIONS * HTTP/1.1\r\n") << QByteArray();
    QTest::newRow("asterisk of GET") << "GET * HTTP/1.1\r\n" + host + "\r\n" << 400 << false << QByteArray()
                                     << QByteArray();
}

void TstHeadReader::read()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(bool, closeAfter);
    QFETCH(QByteArray, holds);
    QFETCH(QByteArray, never);
    const HeadReader::Read read = HeadReader::read(head);
    QCOMPARE(read.status, status);
    if (status != 0)
        return;
    QCOMPARE(read.closeAfter, closeAfter);
    QVERIFY2(read.request.endsWith("\r\n\r\n"), read.request.constData());
    if (!holds.isEmpty())
        QVERIFY2(read.request.contains(holds), read.request.constData());
    // An empty text is contained in every byte array, so without this test of isEmpty() each taken
    // row with an empty never would fail.
    if (!never.isEmpty())
        QVERIFY2(!read.request.contains(never), read.request.constData());
}

// A head that comes a byte at a time ends where a head sent whole ends.
void TstHeadReader::scanInPieces()
{
    const QByteArray text("\r\n\r\nGET /a HTTP/1.1\nHost: x\r\n\r\nbody");
    // The offset is moved on by both calls: 4 bytes of blank lines, then 16 for the request line,
    // 9 for Host and 2 for the closing blank line give 31, where the body begins.
    qsizetype whole = 0;
    HeadReader::skipBlankLines(text.constData(), text.size(), whole);
    int length = 0;
    QVERIFY(HeadReader::scanHead(text.constData(), text.size(), whole, length));
    QCOMPARE(text.mid(whole), QByteArray("body"));
    // at and length carry the state of the scan from one call to the next, so they are set once,
    // before the loop, and not reset within it.
    qsizetype at = 0;
    length = 0;
    HeadReader::skipBlankLines(text.constData(), text.size(), at);
    bool complete = false;
    for (qsizetype end = at + 1; end <= text.size() && !complete; ++end)
        complete = HeadReader::scanHead(text.constData(), end, at, length);
    QVERIFY(complete);
    QCOMPARE(at, whole);
}

void TstHeadReader::look_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("look");
    using Look = HeadReader::Look;
    // The texts get and halt stop before the blank line that ends a head; a row adds it to make
    // the head whole. post already has it, so its rows vary the body.
    const QByteArray get("GET /active_id HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const QByteArray bearer("Authorization: Bearer s3cret\r\n");
    const QByteArray halt("GET /halt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const QByteArray post("POST /job HTTP/1.1\r\nContent-Length: 10\r\n\r\n");
    QTest::newRow("nothing") << false << QByteArray() << int(Look::Nothing);
    QTest::newRow("blank lines") << false << QByteArray("\r\n\r\n") << int(Look::Nothing);
    QTest::newRow("request line") << false << QByteArray("GET /active_id HTTP/1.1\r\n") << int(Look::Partial);
    QTest::newRow("whole head") << false << get + "\r\n" << int(Look::Whole);
    QTest::newRow("body in part") << false << post + "01234" << int(Look::Partial);
    QTest::newRow("body whole") << false << post + "0123456789" << int(Look::Whole);
    // 99 is over the cap of 16, so no byte of the body need come before the request counts as
    // whole.
    QTest::newRow("body over its limit: refused whole")
        << false << QByteArray("POST /job HTTP/1.1\r\nContent-Length: 99\r\n\r\n") << int(Look::Whole);
    QTest::newRow("refused head") << false << QByteArray("GET /a HTTP/9\r\n\r\n") << int(Look::Whole);
    QTest::newRow("halt, no token set") << false << halt + "\r\n" << int(Look::Halt);
    QTest::newRow("halt begun, no token set") << false << halt << int(Look::Partial);
    QTest::newRow("halt without the token") << true << halt + "\r\n" << int(Look::Whole);
    QTest::newRow("halt with the token") << true << halt + bearer + "\r\n" << int(Look::Halt);
    // Not whole yet: the token's, not a halt to serve past the bound.
    QTest::newRow("halt with the token, head not whole") << true << halt + bearer << int(Look::Privileged);
    QTest::newRow("halt with the token, absolute form: refused whole")
        << true << "GET http://other.example/halt HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n"
        << int(Look::Whole);
    QTest::newRow("token line, head not whole") << true << get + bearer << int(Look::Privileged);
    // chopped(3) drops the last letter of the token and the line's end. A line that has not ended
    // yet gives no privilege.
    QTest::newRow("token line cut short") << true << get + bearer.chopped(3) << int(Look::Partial);
    QTest::newRow("wrong token") << true << get + "Authorization: Bearer s3cre\r\n" << int(Look::Partial);
    // Two credentials make a head that read() refuses, so the right token gives no privilege here
    // even though it stands in both lines.
    QTest::newRow("token twice, head not whole") << true << get + bearer + bearer << int(Look::Partial);
    QTest::newRow("token line, no token set") << false << get + bearer << int(Look::Partial);
    QTest::newRow("token, body in part")
        << true << "POST /job HTTP/1.1\r\n" + bearer + "Content-Length: 10\r\n\r\n0" << int(Look::Privileged);
}

void TstHeadReader::look()
{
    QFETCH(bool, token);
    QFETCH(QByteArray, bytes);
    QFETCH(int, look);
    QCOMPARE(int(HeadReader::look(bytes, admitWith(token))), look);
}

QTEST_GUILESS_MAIN(TstHeadReader)
#include "tst_head_reader.moc"
