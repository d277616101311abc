#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Where the day's log files live and how long they stay.
class LogFile {
public:
    // The folder "tovra" inside the temporary folder.
    static QString folderIn(const QString &pathTemp);
    // "yyyy-MM-dd.log" of the given local time.
    static QString dayFileName(const QDateTime &now);
    // Deletes every "*.log" directly in folder whose name is a date more than
    // daysToKeep days before today (below 0 counts as 0). A name that is not a date
    // counts as today, so neither it nor today's file is ever removed.
    static void removeExpired(const QString &folder, int daysToKeep, const QDate &today);
};
