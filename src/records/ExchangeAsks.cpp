/*
 * Keeps a list of tags as one compact JSON array in a single row of sessions.db. Each public call
 * holds rowLock for its whole read and write, while readRow and writeRow take no lock themselves.
 * The mutex is not recursive, so a public call made from inside another would deadlock. Nothing is
 * cached: the row is read afresh each time, through the calling thread's own connection.
 */
#include "records/ExchangeAsks.h"

#include "core/Ex.h"
#include "records/Databases.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A row of the key-value table the schema has always had.
const QString rowName = QStringLiteral("exchangesAsked");
// One read-and-write at a time, whichever thread asks.
QMutex rowLock;

[[noreturn]] void failed(const QSqlQuery &query, const char *what)
{
    EX_THROW(
        Exx::EX_SQLITE_PARCEL, QStringLiteral("Exchanges asked not %1.").arg(QLatin1String(what)),
        {{QStringLiteral("query"), query.lastQuery()}, {QStringLiteral("error"), query.lastError().text()}});
}

// Call with rowLock held. A missing row is an empty list, not a failure.
QStringList readRow()
{
    QSqlQuery query(Databases::sessionsOpen());
    if (!query.prepare(QStringLiteral("select value from property where name = :name;")))
        failed(query, "prepared");
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!query.exec())
        failed(query, "read");
    QStringList tags;
    if (!query.next())
        return tags;
    // Text that is no JSON array yields no tags and no error; from ["a",5,""] only "a" is kept.
    for (const QJsonValue tag : QJsonDocument::fromJson(query.value(0).toByteArray()).array())
        if (tag.isString() && !tag.toString().isEmpty())
            tags << tag.toString();
    return tags;
}

void writeRow(const QStringList &tags)
{
    QSqlQuery query(Databases::sessionsOpen());
    // The delete has no :value placeholder, so the value is bound only for the insert.
    const bool none = tags.isEmpty();
    if (!query.prepare(
            none ? QStringLiteral("delete from property where name = :name;")
                 : QStringLiteral("insert or replace into property (name, value) values (:name, :value);")))
        failed(query, "prepared");
    query.bindValue(QStringLiteral(":name"), rowName);
    if (!none)
        query.bindValue(QStringLiteral(":value"),
                        QString::fromUtf8(
                            QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact)));
    if (!query.exec())
        failed(query, "written");
}

} // namespace

QStringList ExchangeAsks::read()
{
    QMutexLocker lock(&rowLock);
    return readRow();
}

void ExchangeAsks::add(const QString &tag)
{
    QMutexLocker lock(&rowLock);
    QStringList tags = readRow();
    if (tags.contains(tag))
        return;
    writeRow(tags << tag);
}

void ExchangeAsks::remove(const QString &tag)
{
    QMutexLocker lock(&rowLock);
    QStringList tags = readRow();
    // An unlisted tag costs no write; taking the last one leaves an empty list, for which writeRow
    // deletes the row.
    if (tags.removeAll(tag) > 0)
        writeRow(tags);
}

void ExchangeAsks::clear()
{
    QMutexLocker lock(&rowLock);
    // An empty list is no row; a database that may not be written refuses even a delete
    // that matches nothing, so it is looked for first.
    if (!readRow().isEmpty())
        writeRow({});
}
