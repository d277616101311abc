#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QString>

// The records written to category "x" while one of these lives (debug included).
// Simulator and driver workers log from their own threads, possibly while the capture
// goes away: one process-wide lock covers the capture pointer and its records.
class XLogCapture {
public:
    XLogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true"));
        QMutexLocker lock(&mutex());
        current() = this;
        m_previous = qInstallMessageHandler(&XLogCapture::handle);
    }
    ~XLogCapture()
    {
        {
            QMutexLocker lock(&mutex());
            qInstallMessageHandler(m_previous);
            current() = nullptr;
        }
        QLoggingCategory::setFilterRules(QStringLiteral("x.debug=false"));
    }
    XLogCapture(const XLogCapture &) = delete;
    XLogCapture &operator=(const XLogCapture &) = delete;

    struct Record {
        QtMsgType type;
        QString text;
    };

    QList<Record> records() const
    {
        QMutexLocker lock(&mutex());
        return m_records;
    }
    void clear()
    {
        QMutexLocker lock(&mutex());
        m_records.clear();
    }
    // Records whose text starts with prefix (and, unless any, of that type).
    int count(const QString &prefix, QtMsgType type, bool anyType = false) const
    {
        int n = 0;
        for (const Record &r : records())
            if (r.text.startsWith(prefix) && (anyType || r.type == type))
                ++n;
        return n;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static XLogCapture *&current()
    {
        static XLogCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (!context.category || qstrcmp(context.category, "x") != 0)
            return;
        QMutexLocker lock(&mutex());
        if (XLogCapture *capture = current())
            capture->m_records.append({type, text});
    }

    QList<Record> m_records;
    QtMessageHandler m_previous = nullptr;
};
