/*
 * Polls the address with a chain of one-shot ticks, each of which sends a request and arms the
 * next tick. The reply slots turn the outcome into the status, but only for the reply that m_reply
 * still names. It all runs from the event loop, so start returns before anything is sent.
 */
#include "Ups.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimerEvent>

Ups::Ups(QObject *parent) : QObject(parent) {}

Ups::~Ups()
{
    // The members are destroyed right after this body, so a late signal from the reply must no
    // longer reach the slots.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
}

void Ups::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void Ups::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    emit addressChanged();
}

void Ups::start()
{
    // -1 means never started; no code sets it back, so a second start cannot add another chain of
    // ticks.
    if (m_timerId == -1)
        scheduleTick(0);
}

void Ups::scheduleTick(int ms)
{
    m_timerId = startTimer(ms, Qt::CoarseTimer);
}

void Ups::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    // Exactly one tick is ever pending.
    killTimer(m_timerId);
    m_url = QUrl(m_address, QUrl::TolerantMode);
    if (m_reply) {
        // A reply slower than the tick is superseded: it may no longer reach the status.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
    m_reply = m_network.get(QNetworkRequest(m_url));
    connect(m_reply, &QNetworkReply::finished, this, &Ups::httpFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &Ups::httpReadyRead);
    setStatus(QStringLiteral(":Requesting"));
    scheduleTick(m_tickMs);
}

void Ups::httpFinished()
{
    // The reply that finished is released, never whatever the member holds by now.
    auto *finished = qobject_cast<QNetworkReply *>(sender());
    if (!finished)
        return;
    const QNetworkReply::NetworkError error = finished->error();
    finished->deleteLater();
    if (finished != m_reply)
        return;
    // Cleared so that the next tick does not treat the finished reply as one still running.
    m_reply = nullptr;
    if (error != QNetworkReply::NoError)
        setStatus(QStringLiteral(":Network Error"));
}

void Ups::httpReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply && reply == m_reply)
        setStatus(QString::fromUtf8(reply->readAll()));
}
