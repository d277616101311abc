#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

// The day's log file. main gives the stream its device once the file is open and
// closes it at the very end; every write goes through logMutex. Both outlive main.
extern QTextStream &logStream;
extern QMutex &logMutex;

// The platform message handler that turns every record into one line of the log file.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// One log line without its line end:
// "yy-MM-dd hh:mm:ss.zzz <category:8> <Level> <file:9>:<line:4> <thread:6> > message".
QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                      const QDateTime &now, qint64 threadId);
