#include "RemoteAccess.h"

#include "core/Config.h"
#include "core/Ex.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrl>
#include <algorithm>

namespace {

// The host of a Host header ("name", "name:port", "[v6]:port"), lower case.
QString hostOfHeader(const QByteArray &header)
{
    const QUrl url(QStringLiteral("http://") + QString::fromLatin1(header.trimmed()));
    return url.isValid() ? url.host().toLower() : QString();
}

} // namespace

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}

RemoteAccess::RemoteAccess(const Config *config)
{
    // The configuration refused an address or port that does not read as one.
    const QString host = config ? config->remoteHost() : QStringLiteral("127.0.0.1");
    if (config) {
        m_httpPort = quint16(config->remoteHttpPort());
        m_wsPort = quint16(config->remoteWsPort());
        m_token = config->remoteToken().toUtf8();
    }
    const QString trimmed = host.trimmed();
    if (trimmed == QLatin1String("*") || trimmed.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        m_listen = QHostAddress(QHostAddress::Any);
    else if (!m_listen.setAddress(trimmed)) {
        m_valid = false;
        m_problem = QStringLiteral("bad remote_host: %1").arg(outsideText(host));
    }
}

bool RemoteAccess::allInterfaces() const
{
    return !m_listen.isLoopback();
}

void RemoteAccess::setBoundPorts(quint16 http, quint16 ws)
{
    if (http)
        m_httpPort = http;
    if (ws)
        m_wsPort = ws;
}

bool RemoteAccess::isLocalName(const QString &host) const
{
    if (host.isEmpty())
        return false;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return true;
    if (!allInterfaces())
        return false;
    if (!address.isNull()) {
        const QList<QHostAddress> local = QNetworkInterface::allAddresses();
        return std::any_of(local.cbegin(), local.cend(), [&](const QHostAddress &a) {
            return a.isEqual(address, QHostAddress::TolerantConversion);
        });
    }
    const QString name = QHostInfo::localHostName().toLower();
    const QString domain = QHostInfo::localDomainName().toLower();
    return host == name || (!domain.isEmpty() && host == name + QLatin1Char('.') + domain);
}

QString RemoteAccess::refusal(const QByteArray &origin, const QByteArray &host,
                              const QByteArray &fetchSite) const
{
    // Without a Host header no browser is involved; with one, it must name this machine
    // (a foreign name that resolves to loopback is a DNS rebinding).
    if (!host.isEmpty() && !isLocalName(hostOfHeader(host)))
        return QStringLiteral("host not allowed: %1").arg(outsideText(host));
    // A browser sends no Origin with a plain GET (an image, a link) from a foreign page,
    // but says where the request comes from; such a request needs an Origin of ours.
    const QByteArray site = fetchSite.trimmed().toLower();
    if (origin.isEmpty() && (site == "cross-site" || site == "same-site"))
        return QStringLiteral("request from another site: %1").arg(outsideText(fetchSite));
    if (origin.isEmpty())
        return {};
    const QUrl url(QString::fromLatin1(origin.trimmed()));
    const bool sameSite = url.isValid() && isLocalName(url.host().toLower()) &&
                          (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
                          (url.port(80) == m_httpPort || url.port(80) == m_wsPort);
    return sameSite ? QString() : QStringLiteral("origin not allowed: %1").arg(outsideText(origin));
}

bool RemoteAccess::authorised(const QByteArray &authorization) const
{
    if (m_token.isEmpty())
        return true;
    // The scheme is a name HTTP compares without regard to case; the token is compared
    // exactly.
    static const QByteArray scheme("bearer");
    const QByteArray given = authorization.trimmed();
    if (given.size() <= scheme.size() || given.left(scheme.size()).toLower() != scheme ||
        (given[scheme.size()] != ' ' && given[scheme.size()] != '\t'))
        return false;
    return sameBytes(given.mid(scheme.size()).trimmed(), m_token);
}

bool RemoteAccess::tokenMatches(const QString &token) const
{
    return m_token.isEmpty() || sameBytes(token.toUtf8(), m_token);
}

void RemoteAccess::warnIfOpen() const
{
    if (allInterfaces())
        qCWarning(lcX).noquote() << QStringLiteral(
                                        "remote interface listens on %1: the machine can be driven from the "
                                        "network without a log-in%2")
                                        .arg(m_listen.toString(),
                                             hasToken() ? QStringLiteral(" but the token") : QString());
}
