/*
 * Names one log file per day and deletes old ones by the date in the name, not the file's time
 * stamp. Both sides must share the yyyy-MM-dd pattern: changed in dayFileName alone, removeExpired
 * would take the new names as undated and keep them.
 */
#include "LogFile.h"

#include "core/Ex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QString LogFile::folderIn(const QString &pathTemp)
{
    return QDir(pathTemp).filePath(QStringLiteral("tovra"));
}

QString LogFile::dayFileName(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

void LogFile::removeExpired(const QString &folder, int daysToKeep, const QDate &today)
{
    // A retention below 0 would reach today's file and the undated ones.
    const qint64 keep = std::max(daysToKeep, 0);
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        const QDate date = QDate::fromString(file.completeBaseName(), QStringLiteral("yyyy-MM-dd"));
        const qint64 daysTo = date.isValid() ? date.daysTo(today) : 0;
        qCInfo(lcX) << "log file:" << file.absoluteFilePath() << "daysTo" << daysTo;
        // With keep 7, a file dated 7 days back stays and one of 8 goes; a future date counts
        // negative and stays.
        if (keep < daysTo) {
            qCInfo(lcX) << "remove" << file.absoluteFilePath();
            QFile::remove(file.absoluteFilePath());
        }
    }
}
