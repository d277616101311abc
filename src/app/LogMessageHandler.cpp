#include "LogMessageHandler.h"

#include "core/ActiveObject.h"
#include "remote/LogThrottle.h"

#include <QIODevice>

// Never destroyed: a worker that outlived its wait at shut-down may still log while the
// process's static objects go away.
QTextStream &logStream = *new QTextStream;
QMutex &logMutex = *new QMutex;

namespace {

QLatin1String levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QLatin1String("Debug");
    case QtWarningMsg:
        return QLatin1String("Warni");
    case QtCriticalMsg:
        return QLatin1String("Criti");
    case QtFatalMsg:
        return QLatin1String("Fatal");
    case QtInfoMsg:
        return QLatin1String("Infom");
    }
    return QLatin1String("");
}

QString bareFileName(const char *file)
{
    if (!file)
        return {};
    const QString path = QString::fromUtf8(file);
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                      const QDateTime &now, qint64 threadId)
{
    const QString category = context.category ? QString::fromUtf8(context.category).left(7) : QString();
    // Built by concatenation: a message holding "%1" must reach the file unchanged.
    QString line;
    line.reserve(64 + msg.size());
    line += now.toString(QStringLiteral("yy-MM-dd hh:mm:ss.zzz"));
    line += QLatin1Char(' ');
    line += category.leftJustified(8, QLatin1Char(' '));
    line += QLatin1String(" <");
    line += levelWord(type);
    line += QLatin1String("> ");
    line += bareFileName(context.file).left(9).rightJustified(9, QLatin1Char(' '));
    line += QLatin1Char(':');
    line += QString::number(context.line).rightJustified(4, QLatin1Char(' '));
    line += QLatin1Char(' ');
    line += QString::number(threadId).rightJustified(6, QLatin1Char(' '));
    line += QLatin1String(" > ");
    line += msg;
    return line;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // Qt's servers write a line for what a client does, a request at a time; the count
    // of what was held back comes with the next line of its kind, or with the sweep.
    QStringList dropped;
    const bool write =
        type == QtFatalMsg || LogThrottle::mayWriteLibraryMessage(type, context.category, msg, dropped);
    if (!write && dropped.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 threadId = ActiveObject::currentThreadId();
    QString lines;
    for (const QString &count : std::as_const(dropped))
        lines += formatLogLine(QtWarningMsg, context, count, now, threadId) + QLatin1Char('\n');
    if (write)
        lines += formatLogLine(type, context, msg, now, threadId) + QLatin1Char('\n');
    QMutexLocker lock(&logMutex);
    QIODevice *device = logStream.device();
    if (!device || !device->isOpen())
        return;
    logStream << lines;
    logStream.flush();
}
