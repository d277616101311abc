#pragma once

#include "core/Ex.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QAuthenticator>
#include <QNetworkProxy>
#include <QSslError>
#include <QSslPreSharedKeyAuthenticator>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWaitCondition>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

class QNetworkAccessManager;

class QThread;

// The HTTP client of one programmer unit for one call kind. It lives on threadDev;
// its callers block in transW on their own threads until the reply has been handled
// there.
class Dev : public QObject {
    Q_OBJECT

public:
    explicit Dev(QObject *parent = nullptr);

    void setUrl(const QUrl &url);
    // One exchange with the stored address: the reply body, or the failure thrown.
    // Never on threadDev, where the hop would wait for itself.
    QByteArray transW();
    // setUrl and transW as one exchange, so that another caller of the same client
    // cannot slip its address in between.
    QByteArray transW(const QUrl &url);

signals:
    void dev();
    void done(QByteArray ba);

public slots:
    void onCfgUpdated();
    void onAboutToClose();
    void onBytesWritten(qlonglong bytes);
    void onChannelBytesWritten(int channel, qlonglong bytes);
    void onChannelReadyRead(int channel);
    void onReadChannelFinished();
    void onReadyRead();
    void onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onEncrypted();
    void onErrorOccurred(QNetworkReply::NetworkError code);
    void onFinished();
    void onMetaDataChanged();
    void onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator *authenticator);
    void onRedirectAllowed();
    void onRedirected(QUrl url);
    void onRequestSent();
    void onSocketStartedConnecting();
    void onSslErrors(QList<QSslError> errors);
    void onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void onNamAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onNamEncrypted(QNetworkReply *reply);
    void onNamFinished(QNetworkReply *reply);
    void onNamPreSharedKeyAuthenticationRequired(QNetworkReply *reply,
                                                 QSslPreSharedKeyAuthenticator *authenticator);
    void onNamProxyAuthenticationRequired(QNetworkProxy proxy, QAuthenticator *authenticator);
    void onNamSslErrors(QNetworkReply *reply, QList<QSslError> errors);
    void onDev();

private:
    QByteArray exchange();
    void abandon(quint64 id);
    // Issues the GET of exchange id; a redirect followed within the exchange comes here too.
    void send(const QUrl &address, quint64 id);
    // The record of a failed transport; data is the peer's body. Under replyGate.
    Ex networkFailure(const QUrl &address, const QByteArray &data, int code, const QString &text) const;

    // Written on threadDev before the gate opens, read by the caller after it.
    std::optional<Ex> failure;
    QByteArray body;
    // The stored address; onCfgUpdated writes it from threadDev, hence its own lock,
    // never held while waiting.
    QUrl url;
    QMutex urlLock;
    // The address of the exchange in flight, fixed when it begins.
    QUrl exchangeUrl;
    // The last redirect target, for failure records; under replyGate.
    QUrl redirectUrl;
    // Redirects followed in the exchange in flight (threadDev only).
    int redirectHops = 0;
    // The bound of one exchange as a whole: the transfer timeout counts silence only, so
    // a peer that trickles bytes would otherwise hold the caller for ever.
    int exchangeLimitMs = 0;
    // The reply gate: the caller waits until the reply of its own exchange has been
    // handled. A reply of an exchange its caller gave up on is not believed.
    QMutex replyGate;
    QWaitCondition replyHandled;
    quint64 exchangeId = 0;
    quint64 handledId = 0;
    QMutex transLock;
    QNetworkAccessManager *nam = nullptr;
    QPointer<QNetworkReply> reply;
};

// Declared for the QML type registry; it has no behaviour.
class DevCounter : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DevCounter(QObject *parent = nullptr) : QObject(parent) {}
};

// The call kinds, in the order of devTables.
enum DevKind : int {
    DEV_QUANTITY,
    DEV_CONF,
    DEV_IS_EMPTY,
    DEV_READY_TO_RUN,
    DEV_RUN,
    DEV_STATUS,
    DEV_TERM,
    DEV_OPINFO,
    DEV_HWINFO,
    DEV_KINDS
};
constexpr int DEV_UNITS = 8;

using DevTable = std::array<Dev *, DEV_UNITS>;
// One table of eight clients per call kind; entry i is the client of unit i.
extern std::array<DevTable, DEV_KINDS> devTables;

// Fills devTables with 72 new clients living on threadDev, each re-reading the
// programmer server's address when the options announce a bulk change.
void devTablesCreate(QThread *threadDev);

QMap<QString, QVariant> fQuantity(Dev *dev);
QMap<QString, QVariant> fConf(Dev *dev);
QMap<QString, QVariant> fTerm(Dev *dev);
QJsonObject fSiteHwInfo(int unit, Dev *dev);
QList<int> fSiteInfo(const int unit, Dev *dev);
QList<bool> fSiteIsEmpty(const int unit, const int mask, Dev *dev);
QList<bool> fSiteReadyToRun(const int unit, const int mask, Dev *dev);
bool fSiteRun(const int unit, const int mask, Dev *dev);
int fSiteStatus(const int unit, Dev *dev);
