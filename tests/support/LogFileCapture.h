#pragma once

#include "app/LogMessageHandler.h"

#include <QFile>
#include <QMutexLocker>

// Routes this process's records through the program's own message handler into a log
// file of its own while it lives, limits and all.
class LogFileCapture {
public:
    explicit LogFileCapture(const QString &path) : m_file(path)
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Append);
        QMutexLocker lock(&logMutex);
        logStream.setDevice(&m_file);
        m_previous = qInstallMessageHandler(logMessageHandler);
    }
    ~LogFileCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&logMutex);
        logStream.flush();
        logStream.setDevice(nullptr);
    }
    LogFileCapture(const LogFileCapture &) = delete;
    LogFileCapture &operator=(const LogFileCapture &) = delete;

    // The bytes written so far.
    qint64 bytes()
    {
        QMutexLocker lock(&logMutex);
        logStream.flush();
        return m_file.size();
    }

private:
    QFile m_file;
    QtMessageHandler m_previous = nullptr;
};
