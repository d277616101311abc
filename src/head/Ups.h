#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

// Asks a power supply's HTTP status endpoint once a second and publishes the reply body,
// or ":Requesting" / ":Network Error", as status. Idle until started.
class Ups : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // clang-format off
    Q_PROPERTY(QString status  READ status  WRITE setStatus  NOTIFY statusChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // clang-format on

public:
    explicit Ups(QObject *parent = nullptr);
    ~Ups() override;

    QString status() const { return m_status; }
    void setStatus(const QString &status);
    // The endpoint, parsed leniently at every tick. The default names no usable service.
    QString address() const { return m_address; }
    void setAddress(const QString &address);

    // Schedules the first tick; polling then goes on until the poller goes. A started
    // poller ignores further starts.
    Q_INVOKABLE void start();

    // Tests shorten the tick.
    void setTickMs(int ms) { m_tickMs = ms; }

signals:
    void statusChanged();
    void addressChanged();

public slots:
    void httpFinished();
    void httpReadyRead();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void scheduleTick(int ms);

    int m_timerId = -1;
    QString m_status;
    QString m_address = QStringLiteral("localhost:0000");
    QUrl m_url;
    QNetworkAccessManager m_network;
    QNetworkReply *m_reply = nullptr;
    int m_tickMs = 1000;
};
