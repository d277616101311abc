/*
 * Checks that EnhancedApplication hands back an event handler's result unchanged, and that an
 * exception escaping a queued slot ends the process with a fitting last log line. The second case
 * kills its process, so the test starts its own executable again with TST_CHILD set, and main then
 * takes the runChild path instead of running the tests. The log path travels in TST_CHILD_LOG, and
 * the parent reads that file once the child has ended.
 */
#include "app/EnhancedApplication.h"
#include "app/LogMessageHandler.h"
#include "app/TerminateHandler.h"
#include "core/Ex.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// Answers a user event with a fixed result, or throws from it.
class Receiver : public QObject {
public:
    bool answer = true;
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            return answer;
        return QObject::event(e);
    }
};

// The child's side: an application whose queued slot throws, logging into argv[2].
int runChild(int argc, char **argv, const QByteArray &what)
{
    EnhancedApplication app(argc, argv);
    std::set_terminate(terminateHandler);
    QFile log(QString::fromLocal8Bit(qgetenv("TST_CHILD_LOG")));
    // Returning 3 is a normal exit, which the parent's CrashExit check tells apart from the
    // expected abort.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return 3;
    // The stream gets its device before the handler is installed, so the first message already
    // reaches the file.
    logStream.setDevice(&log);
    qInstallMessageHandler(logMessageHandler);
    qCInfo(lcX) << "child up";
    QObject target;
    // Queued, so the lambda runs from the event loop inside exec and its exception passes through
    // the application's event delivery. A direct call would throw here, before exec.
    QMetaObject::invokeMethod(
        &target,
        [what] {
            if (what == "std")
                throw std::runtime_error("boom in a slot");
            EX_THROW(Exx::EX_GENERIC, QStringLiteral("machine error in a slot"));
        },
        Qt::QueuedConnection);
    return app.exec();
}

} // namespace

class TstEnhancedApplication : public QObject {
    Q_OBJECT

private slots:
    void deliversTheBaseResult();
    void escapedExceptionEndsTheProgram_data();
    void escapedExceptionEndsTheProgram();
};

void TstEnhancedApplication::deliversTheBaseResult()
{
    // With a plain QCoreApplication the checks below would pass without testing anything of
    // EnhancedApplication.
    QVERIFY(qobject_cast<EnhancedApplication *>(QCoreApplication::instance()));
    Receiver receiver;
    QEvent event(QEvent::User);
    receiver.answer = true;
    QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), true);
    receiver.answer = false;
    QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), false);
}

void TstEnhancedApplication::escapedExceptionEndsTheProgram_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("standard exception")
        << "std"
        << "^.{21} default  <Fatal> .{9}: *\\d+ +\\d+ > fatal: boom in a slot$";
    // For the machine error the last line is the general termination box, not the text given to
    // EX_THROW.
    QTest::newRow("machine error")
        << "ex"
        << "^.{21} x        <Criti> .{9}: *\\d+ +\\d+ > message box Terminated: Terminated unexpectedly\\.$";
}

void TstEnhancedApplication::escapedExceptionEndsTheProgram()
{
    QFETCH(QString, what);
    QFETCH(QString, lastLine);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("child.log"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TST_CHILD"), what);
    env.insert(QStringLiteral("TST_CHILD_LOG"), logPath);
    env.insert(QStringLiteral("TOVRA_HEADLESS_BOXES"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The abort that ends the child must not leave a core file behind.
    child.setChildProcessModifier([] {
        // Runs in the child between fork and exec: the limit survives the exec and leaves the test
        // process's own limit alone.
        const rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the final newline, so last() is a real line.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.first().endsWith(QStringLiteral("> child up")));
    QVERIFY2(QRegularExpression(lastLine).match(lines.last()).hasMatch(), qPrintable(lines.last()));
}

int main(int argc, char **argv)
{
    const QByteArray child = qgetenv("TST_CHILD");
    // Decided before any application object exists, since runChild creates its own.
    if (!child.isEmpty())
        return runChild(argc, argv, child);
    EnhancedApplication app(argc, argv);
    TstEnhancedApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_enhancedapplication.moc"
