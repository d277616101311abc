/*
 * Checks the program's log from the layout of one line to the files kept on disk. Some tests call
 * the formatting and file helpers directly; others log through Qt's macros into a file in a
 * temporary folder, then read it back with readLines() and match it against linePattern or count
 * the lines holding a text. The message handler, logStream, the category filter rules and the
 * LogThrottle counters belong to the whole process, so tests that change or depend on them set,
 * clear or restore them around their own work.
 */
#include "app/LogFile.h"
#include "app/LogMessageHandler.h"
#include "core/ActiveObject.h"
#include "core/Ex.h"
#include "remote/LogThrottle.h"

#include "LogFileCapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// time(21) category(8) <level> file(9):line(4) thread(6) > message
const QRegularExpression linePattern(QStringLiteral(
    R"(^(\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d) (.{8}) <(Debug|Warni|Criti|Fatal|Infom)> (.{9}):(.{4,}) (.{6,}) > (.*)$)"));

// A file that can't be opened gives an empty list, so a caller's count check fails instead of the
// read crashing. Text ending in a newline splits with an empty last piece, which is dropped:
// "a\nb\n" gives two lines, not three. An empty line elsewhere stays and counts.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

using LogCapture = LogFileCapture;

} // namespace

class TstLogFile : public QObject {
    Q_OBJECT

private slots:
    void lineFields_data();
    void lineFields();
    void messageIsNotReformatted();
    void realFileLines_data();
    void realFileLines();
    void closedFileDropsRecords();
    void threadsNeverInterleave();
    void qtMessagesAreLimited();
    void qmlAndCriticalMessages_data();
    void qmlAndCriticalMessages();
    void ownLinesPassTheSharedBound();
    void retention_data();
    void retention();
    void dayFileName();
};

void TstLogFile::lineFields_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<qint64>("thread");
    QTest::addColumn<QString>("expected");

    // This is the moment lineFields() builds as its fixed clock, 2025-12-26 03:59:07.042, with the
    // space that ends the field. Change both together.
    const QString t = QStringLiteral("25-12-26 03:59:07.042 ");
    // Backslashes part folders too, and the file name is cut to its first nine characters. The
    // numbers are filled on the left: 693 to four places, 12345 to six.
    QTest::newRow("example") << int(QtInfoMsg) << QByteArray("x") << QByteArray("C:\\src\\Initializer.cpp")
                             << 693 << qint64(12345)
                             << t + "x        <Infom> Initializ: 693  12345 > init - ui";
    // The category is cut to seven characters and filled to eight, so with the separator two
    // spaces stand before the level. A short file name is filled on the left to nine and keeps its
    // extension.
    QTest::newRow("long category cut")
        << int(QtWarningMsg) << QByteArray("qt.network.ssl") << QByteArray("/a/b/Head.cpp") << 7 << qint64(1)
        << t + "qt.netw  <Warni>  Head.cpp:   7      1 > init - ui";
    QTest::newRow("seven letters") << int(QtCriticalMsg) << QByteArray("default") << QByteArray("abcdefghi")
                                   << 12 << qint64(99)
                                   << t + "default  <Criti> abcdefghi:  12     99 > init - ui";
    // Default-constructed byte arrays are null, which lineFields() turns into null pointers. Both
    // fields then come out blank at full width, so the columns still line up.
    QTest::newRow("no category, no file") << int(QtDebugMsg) << QByteArray() << QByteArray() << 0 << qint64(5)
                                          << t + "         <Debug>          :   0      5 > init - ui";
    // Numbers wider than their column push the line out and lose no digits, which is why
    // linePattern asks for at least four and six characters there.
    QTest::newRow("wide line and thread")
        << int(QtFatalMsg) << QByteArray("x") << QByteArray("main.cpp") << 10000 << qint64(12345678)
        << t + "x        <Fatal>  main.cpp:10000 12345678 > init - ui";
}

void TstLogFile::lineFields()
{
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(qint64, thread);
    QFETCH(QString, expected);

    // The context keeps bare pointers, so the fetched byte arrays have to outlive it. A null array
    // is passed as nullptr because constData() would give a pointer to an empty string instead, a
    // different case for the formatter.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line, "f",
                                     category.isNull() ? nullptr : category.constData());
    const QDateTime now(QDate(2025, 12, 26), QTime(3, 59, 7, 42));
    QCOMPARE(formatLogLine(QtMsgType(type), context, QStringLiteral("init - ui"), now, thread), expected);
}

void TstLogFile::messageIsNotReformatted()
{
    const QMessageLogContext context("a.cpp", 1, "f", "x");
    // Each percent sequence here is a place marker to QString::arg(). If the line were built by
    // further arg() calls after the message went in, they would be replaced by other fields.
    const QString msg = QStringLiteral("100%1 done %06 %7");
    const QString line = formatLogLine(QtInfoMsg, context, msg, QDateTime::currentDateTime(), 1);
    QVERIFY(line.endsWith(QStringLiteral(" > ") + msg));
}

void TstLogFile::realFileLines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::newRow("info") << int(QtInfoMsg) << "Infom";
    QTest::newRow("warning") << int(QtWarningMsg) << "Warni";
    QTest::newRow("critical") << int(QtCriticalMsg) << "Criti";
    QTest::newRow("debug") << int(QtDebugMsg) << "Debug";
}

void TstLogFile::realFileLines()
{
    QFETCH(int, type);
    QFETCH(QString, level);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2025-12-26.log"));
    // Lets debug messages of category x through the filter, which the debug row needs. The rules
    // hold for the whole process, so they are reset below before any check can return early.
    QLoggingCategory::setFilterRules(QStringLiteral("x.debug=true"));
    int line = 0;
    {
        LogCapture capture(path);
        // clang-format off
        switch (type) {
        // The assignment and the log call must share one source line, as __LINE__ is compared with
        // the line number in the record. Wrapping the statement would make the two differ, hence
        // the formatter is switched off here.
        case QtInfoMsg: line = __LINE__; qCInfo(lcX) << "hello" << 42; break;
        case QtWarningMsg: line = __LINE__; qCWarning(lcX) << "hello" << 42; break;
        case QtCriticalMsg: line = __LINE__; qCCritical(lcX) << "hello" << 42; break;
        default: line = __LINE__; qCDebug(lcX) << "hello" << 42; break;
        }
        // clang-format on
    }
    QLoggingCategory::setFilterRules(QString());

    const QStringList lines = readLines(path);
    // A failed QCOMPARE returns from the test, so first() below is not reached with an empty list.
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch m = linePattern.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(m.captured(1).size(), 21);
    // The clock is the real one here, so the field is only checked to be a possible date and time.
    QVERIFY(QDateTime::fromString(m.captured(1), QStringLiteral("yy-MM-dd hh:mm:ss.zzz")).isValid());
    QCOMPARE(m.captured(2), QStringLiteral("x       "));
    QCOMPARE(m.captured(3), level);
    QCOMPARE(m.captured(4), QStringLiteral("tst_logfi"));
    QCOMPARE(m.captured(5), QString::number(line).rightJustified(4));
    QCOMPARE(m.captured(6), QString::number(ActiveObject::currentThreadId()).rightJustified(6));
    QCOMPARE(m.captured(7), QStringLiteral("hello 42"));
}

void TstLogFile::closedFileDropsRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // From here to the restoring call there is no check that could return early and leave this
    // handler installed, or logStream pointing at a file that is gone.
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    logStream.setDevice(&file);
    qCInfo(lcX) << "kept";
    // Two cases follow: first the stream still has its device but the file is closed, then it has
    // no device at all. Neither record may reach the file or crash the handler.
    file.close();
    qCInfo(lcX) << "dropped";
    logStream.setDevice(nullptr);
    qCInfo(lcX) << "dropped too";
    qInstallMessageHandler(previous);

    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral("> kept")));
}

void TstLogFile::threadsNeverInterleave()
{
    // Thread t fills its messages with the letter 'a' + t, so 7 gives 'h'. More than eight threads
    // would need a wider letter range in messagePattern, and more than ten also a second digit.
    constexpr int threadCount = 8;
    constexpr int linesEach = 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.log"));
    {
        LogCapture capture(path);
        QList<QThread *> threads;
        for (int t = 0; t < threadCount; ++t) {
            // t is captured by value because the loop variable has moved on by the time the thread
            // runs.
            threads.append(QThread::create([t] {
                // Long messages make a torn write far more likely to show.
                const QString filler(200, QLatin1Char('a' + t));
                for (int i = 0; i < linesEach; ++i)
                    qCInfo(lcX).noquote() << QStringLiteral("t%1 n%2 %3").arg(t).arg(i).arg(filler);
            }));
        }
        // Started only after all are created, so that their writing overlaps as much as possible.
        for (QThread *thread : threads)
            thread->start();
        // Each thread is joined before it is deleted, since destroying a running QThread aborts
        // the program. It also means all lines are written before the capture ends.
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
    }

    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), threadCount * linesEach);
    const QRegularExpression messagePattern(QStringLiteral("^t(\\d) n(\\d+) ([a-h]{200})$"));
    // Holds the number expected next from each thread. A lost, doubled or reordered line breaks
    // the count at once, even where the total would still be right.
    QList<int> next(threadCount, 0);
    QList<QString> threadIds(threadCount);
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = linePattern.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const QRegularExpressionMatch msg = messagePattern.match(m.captured(7));
        QVERIFY2(msg.hasMatch(), qPrintable(line));
        const int t = msg.captured(1).toInt();
        QCOMPARE(msg.captured(3), QString(200, QLatin1Char('a' + t)));
        // Each thread's lines arrive whole and in its own order, under one thread id.
        QCOMPARE(msg.captured(2).toInt(), next[t]++);
        if (threadIds[t].isEmpty())
            threadIds[t] = m.captured(6);
        QCOMPARE(m.captured(6), threadIds[t]);
    }
}

void TstLogFile::qtMessagesAreLimited()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flood.log"));
    const QLoggingCategory httpServer("qt.httpserver");
    // Reads the file anew at each call while the capture is still open, so these counts also need
    // every record to be in the file as soon as it is logged.
    const auto countIn = [&path](const QString &text) { return readLines(path).filter(text).size(); };
    {
        LogCapture capture(path);
        // What Qt's modules write for each request of a client, and the program's own.
        for (int i = 0; i < 1000; ++i) {
            // The counter at the end makes every text different, yet they must count as one kind:
            // 10 of the 1000 are written.
            qCWarning(httpServer)
                << "WebSocket received but no slots connected to QWebSocketServer::newConnection" << i;
            qWarning() << "QIODevice::peek (QTcpSocket): device not open" << i;
            qCInfo(lcX) << "own line" << i;
        }
        QCOMPARE(countIn(QStringLiteral("own line")), 1000);
        // Counted before the summary line is provoked, because that line quotes the start of the
        // message and would match this filter too.
        QCOMPARE(countIn(QStringLiteral("WebSocket received")), 10);
        QCOMPARE(countIn(QStringLiteral("device not open")), 10);
        // The next of its kind after the window says how many were held back.
        const auto oneMore =
            [&] {
                // Every try logs one more warning. Those inside the window are held back; the
                // first one after it brings the summary line.
                qCWarning(httpServer)
                    << "WebSocket received but no slots connected to QWebSocketServer::newConnection";
                return countIn(QStringLiteral(" more warnings about qt.httpserver (WebSocket received")) == 1;
            };
        QTRY_VERIFY_WITH_TIMEOUT(oneMore(), 30000);
    }
}

void TstLogFile::qmlAndCriticalMessages_data()
{
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<QString>("pattern");
    // A row logs distinct different messages, each repeats times in a row, and expects written
    // lines in the file.
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("written");
    // The QML engine's messages, from one file with a long name, at many of its lines.
    const QString qml = QStringLiteral("qrc:/qt/qml/tovra/content/MachineSettingsPage.qml:%1:5: TypeError: "
                                       "Cannot read property 'width' of null");
    // Every line number is a kind of its own, so 40 places with one warning each are all written,
    // while the same 40 from one place are cut to warningsPerWindow.
    QTest::newRow("QML warnings, a line each") << QtWarningMsg << qml << 40 << 1 << 40;
    QTest::newRow("QML errors, a line each") << QtCriticalMsg << qml << 40 << 1 << 40;
    // One place over and over is one kind.
    QTest::newRow("QML warning, one line")
        << QtWarningMsg << qml << 1 << 40 << LogThrottle::warningsPerWindow;
    QTest::newRow("QML error, one line") << QtCriticalMsg << qml << 1 << 40 << 40;
    QTest::newRow("file QML warnings")
        << QtWarningMsg << QStringLiteral("file:///opt/x/content/Main.qml:%1: oops") << 30 << 1 << 30;
    // Qt's critical messages with one start are written whole.
    QTest::newRow("Qt criticals, one start")
        << QtCriticalMsg << QStringLiteral("QSqlDatabase: the same long start of a message %1") << 40 << 1
        << 40;
}

void TstLogFile::qmlAndCriticalMessages()
{
    QFETCH(QtMsgType, type);
    QFETCH(QString, pattern);
    QFETCH(int, distinct);
    QFETCH(int, repeats);
    QFETCH(int, written);
    // The counters outlive a test. Left as they were, an earlier test's messages could use up part
    // of this row's allowance.
    LogThrottle::library().clear();
    LogThrottle::clearShared();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qml.log"));
    {
        LogCapture capture(path);
        for (int n = 1; n <= distinct; ++n)
            for (int r = 0; r < repeats; ++r) {
                // Without noquote() a QString is logged inside quotation marks, and the message
                // would no longer start with the qrc: or file: address.
                if (type == QtCriticalMsg)
                    qCritical().noquote() << pattern.arg(n);
                else
                    qWarning().noquote() << pattern.arg(n);
            }
    }
    // The text before the place marker is common to all messages of the row, so the filter counts
    // them whatever their number.
    const QString start = pattern.left(pattern.indexOf(QLatin1Char('%')));
    QCOMPARE(readLines(path).filter(start).size(), written);
    LogThrottle::library().clear();
}

void TstLogFile::ownLinesPassTheSharedBound()
{
    LogThrottle::routes().clear();
    LogThrottle::library().clear();
    LogThrottle::clearShared();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bound.log"));
    const auto countIn = [&path](const QString &text) { return readLines(path).filter(text).size(); };
    LogCapture capture(path);
    // Clients from many addresses, a line each, until the bound for all of them is spent.
    int allowed = 0;
    for (int i = 0; i < 500; ++i)
        if (LogThrottle::routes().allow(QStringLiteral("request refused"),
                                        QStringLiteral("127.0.%1.%2").arg(i / 200).arg(i % 200)))
            ++allowed;
    QCOMPARE(allowed, LogThrottle::sharedLinesPerWindow);
    // Qt's own warnings about clients share it.
    qWarning() << "QIODevice::write (QTcpSocket): device not open";
    QCOMPARE(countIn(QStringLiteral("device not open")), 0);
    // The program's own lines, its QML's and every critical message are written all the same.
    qCCritical(lcX) << "own critical";
    qCInfo(lcX) << "run stopped";
    qCritical() << "library critical";
    qWarning().noquote() << "qrc:/qt/qml/tovra/content/MachineSettingsPage.qml:12: ReferenceError";
    for (const char *line : {"own critical", "run stopped", "library critical", "MachineSettingsPage.qml:12"})
        QVERIFY2(countIn(QLatin1String(line)) == 1, line);
    // What was held back is counted in one line once the window is over.
    QTRY_VERIFY_WITH_TIMEOUT((LogThrottle::routes().sweep(),
                              countIn(QStringLiteral("more warnings about clients not logged")) == 1),
                             LogThrottle::windowMs * 3);
    // Of the 500 requests 50 were allowed and 450 held back, and Qt's socket warning makes 451.
    // The number depends on sharedLinesPerWindow and the loop count, so change them together.
    QVERIFY(readLines(path)
                .filter(QStringLiteral("more warnings about clients not logged"))
                .first()
                .contains(QStringLiteral(" 451 more")));
    // And the bound is there again.
    QVERIFY(LogThrottle::routes().allow(QStringLiteral("request refused"), QStringLiteral("127.0.9.9")));
}

void TstLogFile::retention_data()
{
    QTest::addColumn<int>("daysToKeep");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("kept");

    // Measured from 2025-12-26, the day retention() passes as today. The list also has a file
    // dated a day later, a log without a date and a dated file with another ending, which stay in
    // every row.
    const QStringList files = {"2025-12-18.log", "2025-12-19.log", "2025-12-25.log", "2025-12-26.log",
                               "2025-12-27.log", "notes.log",      "2025-12-01.txt"};
    // Seven days back from the 26th is the 19th, which is still kept; the 18th is the first to go.
    // Names stand in sorted order, as the folder listing returns them.
    QTest::newRow("keep 7") << 7 << files << QStringList{"2025-12-01.txt", "2025-12-19.log", "2025-12-25.log",
                                                         "2025-12-26.log", "2025-12-27.log", "notes.log"};
    QTest::newRow("keep 0") << 0 << files
                            << QStringList{"2025-12-01.txt", "2025-12-26.log", "2025-12-27.log", "notes.log"};
    QTest::newRow("keep 1") << 1 << files
                            << QStringList{"2025-12-01.txt", "2025-12-25.log", "2025-12-26.log",
                                           "2025-12-27.log", "notes.log"};
    // Below 0 counts as 0: today's file and the undated one stay.
    QTest::newRow("keep -1") << -1 << files
                             << QStringList{"2025-12-01.txt", "2025-12-26.log", "2025-12-27.log",
                                            "notes.log"};
    // Taken as it stands, a negative number would move the limit into the future and remove
    // today's file, here even the one dated tomorrow.
    QTest::newRow("keep -1000") << -1000 << files
                                << QStringList{"2025-12-01.txt", "2025-12-26.log", "2025-12-27.log",
                                               "notes.log"};
}

void TstLogFile::retention()
{
    QFETCH(int, daysToKeep);
    QFETCH(QStringList, files);
    QFETCH(QStringList, kept);

    QTemporaryDir dir;
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Sub-folders are not log files, whatever their names.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("2020-01-01.log")));

    // All files were created a moment ago, so only the date in the name can decide. Today is
    // passed in, which keeps the result independent of the clock.
    LogFile::removeExpired(dir.path(), daysToKeep, QDate(2025, 12, 26));

    // The listing holds files only, so the folder with a log file's name needs the separate check
    // below.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), kept);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("2020-01-01.log"))).isDir());
}

void TstLogFile::dayFileName()
{
    // One minute before midnight still belongs to that day, and month and day are filled to two
    // digits so that names sort by date.
    QCOMPARE(LogFile::dayFileName(QDateTime(QDate(2025, 1, 2), QTime(23, 59))),
             QStringLiteral("2025-01-02.log"));
    QCOMPARE(LogFile::folderIn(QStringLiteral("/tmp/x")), QStringLiteral("/tmp/x/tovra"));
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstLogFile)
#include "tst_logfile.moc"
