#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Who is logged in to the operator interface. Administrator-only actions follow isAdmin.
class User : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY userNameChanged)

public:
    explicit User(QObject *parent = nullptr);

    QString userName() const { return m_userName; }
    void setUserName(const QString &userName);
    // Exactly "admin": the name compares case-sensitively, as the accounts do.
    bool isAdmin() const { return m_userName == QLatin1String("admin"); }

signals:
    void userNameChanged();

private:
    QString m_userName = QStringLiteral("John Doe");
};
