// The companion program that the life-cycle object starts: program plus arguments,
// never a shell; every event of it only logged.
#include "XLogCapture.h"

#include "app/Initializer.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// Each test starts a program through its own Initializer and judges the run by the log records, in
// the order they came. The process reports through events, so the tests wait for a closing line
// before they examine the rest.
class TstPluginProcess : public QObject {
    Q_OBJECT

private slots:
    void notEnabledStartsNothing_data();
    void notEnabledStartsNothing();
    void echoRunsToItsEnd();
    void missingProgramFailsToStart();
    void standardErrorAndLongOutput();

private:
    // Returns a copy taken at the time of the call, so the waiting checks call it anew on each
    // try.
    static QStringList texts(const XLogCapture &log)
    {
        QStringList lines;
        for (const XLogCapture::Record &record : log.records())
            lines << record.text;
        return lines;
    }
};

void TstPluginProcess::notEnabledStartsNothing_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("logged");
    // An empty list demands complete silence, while an enabled plugin without a program must log
    // exactly one line.
    QTest::newRow("not enabled") << false << QStringLiteral("echo") << QStringList();
    QTest::newRow("no program") << true << QString()
                                << QStringList{
                                       "plugin enabled, but no plugin_exe is configured: no plugin started"};
}

void TstPluginProcess::notEnabledStartsNothing()
{
    QFETCH(bool, enabled);
    QFETCH(QString, program);
    QFETCH(QStringList, logged);
    Initializer initializer(QDir::tempPath());
    XLogCapture log;
    initializer.startPlugin(enabled, program, {QStringLiteral("a.txt")});
    // Nothing happening gives no event to wait for, so the pause leaves a wrongly started echo
    // time to show itself in the log.
    QTest::qWait(100);
    QCOMPARE(texts(log), logged);
    QCOMPARE(initializer.plugin().state(), QProcess::NotRunning);
}

void TstPluginProcess::echoRunsToItsEnd()
{
    // The start is given the bare name but logs the full path, so the test looks the path up
    // itself.
    const QString echo = QStandardPaths::findExecutable(QStringLiteral("echo"));
    QVERIFY(!echo.isEmpty());
    Initializer initializer(QDir::tempPath());
    XLogCapture log;
    initializer.startPlugin(true, QStringLiteral("echo"), {QStringLiteral("hi")});
    QTRY_VERIFY(texts(log).contains(QStringLiteral("plugin onFinished 0 NormalExit")));
    const QStringList lines = texts(log);
    // The path is escaped because it may hold characters with a meaning in a pattern. A matching
    // line is "plugin /bin/echo hi 4711", and the captured 4711 must be above 0.
    const QRegularExpression start(
        QStringLiteral("^plugin %1 hi (\\d+)$").arg(QRegularExpression::escape(echo)));
    // The state changes to starting within the start request, before its line.
    QCOMPARE(lines.first(), QStringLiteral("plugin onStateChanged Starting"));
    QVERIFY2(start.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    QVERIFY(start.match(lines.at(1)).captured(1).toLongLong() > 0);
    QVERIFY(lines.contains(QStringLiteral("plugin started")));
    QVERIFY(lines.contains(QStringLiteral("plugin onStateChanged Running")));
    QVERIFY(lines.indexOf(QStringLiteral("hi")) <
            lines.indexOf(QStringLiteral("plugin onFinished 0 NormalExit")));
    // indexOf gives -1 for a missing line, which would pass the order check above; this rules that
    // out.
    QVERIFY(lines.indexOf(QStringLiteral("hi")) > 0);
    QVERIFY(lines.contains(QStringLiteral("plugin onStateChanged NotRunning")));

    // With no arguments the command is the program and one blank.
    log.clear();
    // The same Initializer starts a second run. Had the log not been cleared, the finish line of
    // the first run would satisfy the wait at once and index 1 would point into the old lines.
    initializer.startPlugin(true, echo, {});
    QTRY_VERIFY(texts(log).contains(QStringLiteral("plugin onFinished 0 NormalExit")));
    // The empty argument list leaves two blanks in a row, one after the program and one before the
    // number, as in "plugin /bin/echo  4712".
    QVERIFY2(texts(log).at(1).startsWith(QStringLiteral("plugin %1  ").arg(echo)),
             qPrintable(texts(log).at(1)));
}

void TstPluginProcess::missingProgramFailsToStart()
{
    Initializer initializer(QDir::tempPath());
    XLogCapture log;
    initializer.startPlugin(true, QStringLiteral("no-such-plugin-program"), {QStringLiteral("a.txt")});
    // QProcess emits no finished signal for a program that fails to start, so the error line is
    // the one to wait for.
    QTRY_VERIFY(texts(log).contains(QStringLiteral("plugin onErrorOccurred FailedToStart")));
    QTRY_VERIFY(texts(log).contains(QStringLiteral("plugin onStateChanged NotRunning")));
    QCOMPARE(initializer.plugin().state(), QProcess::NotRunning);
    // With no path found, the line carries the name as it was given, and it is logged although the
    // start fails.
    QVERIFY(texts(log).at(1).startsWith(QStringLiteral("plugin no-such-plugin-program a.txt ")));
    QVERIFY(!texts(log).contains(QStringLiteral("plugin started")));
}

void TstPluginProcess::standardErrorAndLongOutput()
{
    // Each argument reaches the program as one: the script is one argument of sh, and
    // "$0" (the next one) keeps its blank and semicolon as plain text.
    Initializer initializer(QDir::tempPath());
    XLogCapture log;
    // The script writes its $0 to standard error, pauses, then writes 2000 x, a carriage return
    // with line feed, and "end". The x alone are nearly four times the 512 limit, and the line
    // break gives the escaping something to act on.
    initializer.startPlugin(
        true, QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("printf '%s\\n' \"$0\" >&2; sleep 0.2; head -c 2000 /dev/zero | tr '\\0' x; "
                        "printf '\\r\\nend'"),
         QStringLiteral("not a; command")});
    QTRY_VERIFY(texts(log).contains(QStringLiteral("plugin onFinished 0 NormalExit")));
    const QStringList lines = texts(log);
    // This compares whole records, so it also shows that the line break printf adds after the text
    // is not logged.
    QVERIFY2(lines.contains(QStringLiteral("plugin onReadyReadStandardError not a; command")),
             qPrintable(lines.join('\n')));
    // Output chunks are cut to 512 bytes, line breaks escaped.
    bool sawOutput = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('x'))) {
            sawOutput = true;
            QVERIFY(line.size() <= 512);
        }
        // Holds for every record, those of the state changes included.
        QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
    }
    // Without this the size check would pass even if no output had been logged.
    QVERIFY(sawOutput);
}

QTEST_GUILESS_MAIN(TstPluginProcess)
#include "tst_pluginprocess.moc"
