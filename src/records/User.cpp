/*
 * Holds a name whose single change signal also covers isAdmin.
 */
#include "records/User.h"

User::User(QObject *parent) : QObject(parent) {}

void User::setUserName(const QString &userName)
{
    if (m_userName == userName)
        return;
    m_userName = userName;
    emit userNameChanged();
}
