#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

class Config;

// Compares in constant time for a given length, so a secret cannot be guessed a byte
// at a time.
bool sameBytes(const QByteArray &a, const QByteArray &b);

// Who may drive the machine from outside, shared by the HTTP and the WebSocket port:
// the listen address, the optional token and the same-site rules that keep a web page
// in the operator's browser from starting or halting the machine.
class RemoteAccess {
public:
    // Read from the configuration (defaults without one), which ends the start on an
    // address or port that does not read as one. An address that does not parse all the
    // same leaves the access invalid; the servers then do not listen.
    explicit RemoteAccess(const Config *config);

    bool isValid() const { return m_valid; }
    QString problem() const { return m_problem; }
    QHostAddress listenAddress() const { return m_listen; }
    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }
    bool allInterfaces() const;
    bool hasToken() const { return !m_token.isEmpty(); }

    // The ports actually bound, once known (a configured 0 means any free port); a
    // page served by the HTTP port is the one site that may use both ports.
    void setBoundPorts(quint16 http, quint16 ws);

    // Empty when the request may go on, else why it is refused (403). origin, host and
    // fetchSite (Sec-Fetch-Site) are the raw header values; a missing header is an
    // empty one.
    QString refusal(const QByteArray &origin, const QByteArray &host, const QByteArray &fetchSite = {}) const;
    // "Bearer <token>" when a token is configured; anything goes without one.
    bool authorised(const QByteArray &authorization) const;
    bool tokenMatches(const QString &token) const;

    // Logged once when a server starts listening on every interface.
    void warnIfOpen() const;

private:
    bool isLocalName(const QString &host) const;

    bool m_valid = true;
    QString m_problem;
    QHostAddress m_listen;
    quint16 m_httpPort = 8081;
    quint16 m_wsPort = 8082;
    QByteArray m_token;
};
