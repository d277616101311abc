#pragma once

// What the parcel store's files share: a parcel's two written forms (its row of table
// parcel, its object in a snapshot or a checkpoint) and the words an error about the
// store's connection carries.

#include <QJsonObject>
#include <QString>

class Cell;
class Parcel;
class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace ParcelForms {

// Under this key a record carries the count it owes, the scopes by name.
extern const QString owedKey;
// The place a part waits for (dest_out, dest_cell) counts it a fail: it was under way into
// the reject medium.
extern const QString destFailsKey;

QJsonObject toJson(const Parcel &parcel, const QJsonObject &owed);
// A parcel without parent from its snapshot object; absent keys keep the defaults, a
// number that is not a whole 32-bit one keeps the default as well.
Parcel *fromJson(const QJsonObject &json);
// A parcel without parent from its row; NULL columns keep the defaults.
Parcel *fromRow(const QSqlQuery &row);

QJsonObject dbAttachment(const QSqlDatabase &db);
QJsonObject queryAttachment(const QSqlDatabase &db, const QString &statement, const QSqlError &error,
                            bool withDriver);
// This thread's sessions.db connection; EX_SQLITE_PARCEL when it is shut.
QSqlDatabase openSessions();
// The medium's pocket a tag names, or none.
Cell *cellTagged(const QString &tag);

} // namespace ParcelForms
