#pragma once

#include "records/Databases.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

// The "users" connection on a users.db of the program's schema in a folder of its own;
// prepare runs before the schema (a legacy table, a broken one). The connection is
// removed again at the end.
class UsersDb {
public:
    explicit UsersDb(const QStringList &prepare = {})
    {
        if (!prepare.isEmpty()) {
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
                db.setDatabaseName(path());
                db.open();
                for (const QString &statement : prepare)
                    QSqlQuery(db).exec(statement);
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
        }
        outcome = Databases::open(Databases::users, path(), QStringLiteral(":/assets/users.sql"));
    }
    ~UsersDb()
    {
        if (QSqlDatabase::contains(Databases::users)) {
            db().close();
            QSqlDatabase::removeDatabase(Databases::users);
        }
    }
    UsersDb(const UsersDb &) = delete;
    UsersDb &operator=(const UsersDb &) = delete;

    QString path() const { return dir.filePath(QStringLiteral("users.db")); }
    QSqlDatabase db() const { return QSqlDatabase::database(Databases::users, false); }

    bool exec(const QString &statement, const QVariantList &values = {}) const
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }

    // The stored value of a user's password; empty when there is no such row.
    QString hashOf(const QString &userName) const
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT PasswordHash FROM Logins WHERE UserName = ?"));
        query.addBindValue(userName);
        return query.exec() && query.next() ? query.value(0).toString() : QString();
    }

    // Every row as "ID:UserName:PasswordHash", in ID order.
    QStringList rows() const
    {
        QStringList all;
        QSqlQuery query(db());
        query.exec(QStringLiteral("SELECT ID, UserName, PasswordHash FROM Logins ORDER BY ID"));
        while (query.next())
            all << QStringLiteral("%1:%2:%3")
                       .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
        return all;
    }

    QTemporaryDir dir;
    Databases::Outcome outcome = Databases::NotOpened;
};
