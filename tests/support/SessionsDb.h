#pragma once

#include "records/Databases.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

// The "sessions" connection on a fresh sessions.db of the program's schema, in a folder
// of its own (or in folder, kept there for a later process); the connection is closed
// and removed again at the end.
class SessionsDb {
public:
    explicit SessionsDb(const QString &folder = {}) : folder(folder)
    {
        outcome = Databases::open(Databases::sessions, path(), QStringLiteral(":/assets/sessions.sql"));
    }
    ~SessionsDb() { close(); }
    SessionsDb(const SessionsDb &) = delete;
    SessionsDb &operator=(const SessionsDb &) = delete;

    QString path() const
    {
        return folder.isEmpty() ? dir.filePath(QStringLiteral("sessions.db"))
                                : folder + QStringLiteral("/sessions.db");
    }
    QSqlDatabase db() const { return QSqlDatabase::database(Databases::sessions, false); }

    void close()
    {
        if (QSqlDatabase::contains(Databases::sessions)) {
            db().close();
            QSqlDatabase::removeDatabase(Databases::sessions);
        }
    }

    // The first column of every row a statement gives, as text.
    QStringList column(const QString &statement) const
    {
        QStringList values;
        QSqlQuery query(db());
        if (!query.exec(statement))
            return {QStringLiteral("error: ") + statement};
        while (query.next())
            values << query.value(0).toString();
        return values;
    }

    QTemporaryDir dir;
    const QString folder;
    Databases::Outcome outcome = Databases::NotOpened;
};
