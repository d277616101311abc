#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <optional>

class QSqlDatabase;

// What every place of the machine holds (the media's cells, the units' sockets, the
// nozzles), kept as one row "holders" of table property of the "sessions" connection.
// A production run writes it after each pick and place, the final place in the same
// transaction as the part's counts and parcel row; a stored snapshot, being newer,
// removes it. A row found at start-up therefore means the program ended without
// storing its snapshot after the run moved parts, and the places come back from it.
//
// The connection is the user-interface thread's: every function runs there.
class HoldersCheckpoint {
public:
    // The result given to a part found in a socket after a crash: whether its unit
    // programmed it is unknown, so it is never programmed again and goes to reject.
    static constexpr int interruptedCode = 110;

    // The places' payload ids now: "cells" by medium tag, "sockets" by unit tag,
    // "nozzles" in id order.
    static QJsonObject capture();
    // Writes capture() as the row, inside the caller's transaction when there is one.
    static void store(QSqlDatabase &db);
    // The row, or none; EX_SQLITE_SESSION when the table cannot be read.
    static std::optional<QJsonObject> load();
    // Drops the row; the snapshot just stored holds the places.
    static void remove();
    // Gives every place its id of the checkpoint (a place beyond the stored list or a
    // value that is no whole number keeps its own); the parcel ids now held.
    static QList<int> apply(const QJsonObject &checkpoint);
    // The sockets and nozzles holding a part with a record, by their long names.
    static QStringList partsInSocketsAndOnNozzles();
};
