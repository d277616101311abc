#include "records/Databases.h"

#include "core/Ex.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A statement that fails is reported and passed over: the schema only ever adds what
// is missing, so the rest of the script still makes sense.
bool exec(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    qCWarning(lcX) << "Failed to execute SQL:" << statement << "Error:" << query.lastError().text();
    return false;
}

void exec(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    exec(query, statement);
}

} // namespace

Databases::Outcome Databases::open(const QString &connection, const QString &file, const QString &script)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    qCInfo(lcX).noquote() << QStringLiteral("using %1/sqlite db: ").arg(connection) << file;
    if (!db.isValid())
        EX_THROW(Exx::EX_SQLITE_INITIALIZER,
                 QCoreApplication::translate("Records", "DB (%1) is not valid.").arg(file),
                 {{QStringLiteral("connection"), connection}, {QStringLiteral("databaseName"), file}});
    if (!db.open())
        return NotOpened;

    if (connection == sessions) {
        // Readers (reports, a customer's sqlite3) never block the counters' writer, and a
        // killed program keeps every committed row.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
    }

    QFile sql(script);
    if (!sql.open(QIODevice::ReadOnly)) {
        qCCritical(lcX).noquote() << QStringLiteral("Failed to open %1.sql").arg(connection);
        return NoScript;
    }
    const QString text = QString::fromUtf8(sql.readAll());
    sql.close();
    qCDebug(lcX) << "sql" << text;
    runScript(db, text);
    return Opened;
}

void Databases::runScript(QSqlDatabase &db, const QString &text)
{
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString statement = piece.trimmed();
        if (!statement.isEmpty())
            exec(db, statement);
    }
}

void Databases::checkpoint(Checkpoint mode)
{
    QSqlDatabase db = QSqlDatabase::database(sessions, false);
    if (!db.isOpen())
        return;
    const QString statement = mode == Truncate ? QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")
                                               : QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)");
    QSqlQuery query(db);
    if (!exec(query, statement))
        return;
    // A reader still on an older snapshot keeps the rest of the log until the next one.
    if (query.next() && query.value(0).toInt() != 0)
        qCInfo(lcX) << "checkpoint busy" << query.value(1).toInt() << query.value(2).toInt();
}
