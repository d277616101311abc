/*
 * Checks how the program describes itself: machine code, folders, user and machine identity,
 * product data, and the build mark that a CMake script writes into a source file. Most of this
 * depends on the environment, so several slots set variables, build a Sys while they stand and
 * unset them before comparing. main() gives the application its name before any slot runs. The
 * build mark slot works on throwaway source trees and runs git and cmake as child processes.
 */
#include "core/About.h"
#include "core/Sys.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaProperty>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// fills the rows for the slot of the same name. All of them share one process, so a variable left
// set by one slot is seen by the next.
class TstSys : public QObject {
    Q_OBJECT

private slots:
    void machineCodeChoice_data();
    void machineCodeChoice();
    void initMachineCodeUsesThisExecutable();
    void folders();
    void installFolderWithoutVariable();
    void missingTemporaryFolder();
    void identity();
    void about();
    void buildMark_data();
    void buildMark();
};

// The expected codes belong to the table inside machineCodeChoice(): 41 for halvorin-zn42, 57 for
// other-model, and 3 when nothing matches.
void TstSys::machineCodeChoice_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("tovra");
    // Whether TOVRA exists is a column of its own; rows with false carry a null text that is not
    // put into the environment.
    QTest::addColumn<bool>("tovraSet");
    QTest::addColumn<int>("code");
    QTest::newRow("model name") << "halvorin-zn42" << QString() << false << 41;
    QTest::newRow("second row") << "other-model" << QString() << false << 57;
    // Text after the first dot does not count, even with two suffixes, so this still finds 41.
    QTest::newRow("model name with dotted parts") << "halvorin-zn42.debug.exe" << QString() << false << 41;
    // The executable is not in the table; its tovra name makes the lookup take the model from the
    // variable, and other-model gives 57.
    QTest::newRow("tovra with model") << "tovra-dev.exe"
                                      << "other-model" << true << 57;
    QTest::newRow("tovra with other text") << "tovra"
                                           << "someone-else" << true << 3;
    QTest::newRow("tovra unset") << "tovra.exe" << QString() << false << 3;
    // The variable names a known model here, yet the code is 3: the capital T keeps the executable
    // from counting as tovra, so the variable has no say.
    QTest::newRow("other case ignores TOVRA") << "Tovra.exe"
                                              << "halvorin-zn42" << true << 3;
    QTest::newRow("case matters") << "Halvorin-zn42" << QString() << false << 3;
    // The name lacks the last character of a known model. A lookup that compared beginnings would
    // give 41 instead of 3.
    QTest::newRow("prefix only") << "halvorin-zn4" << QString() << false << 3;
    QTest::newRow("unknown") << "something" << QString() << false << 3;
}

void TstSys::machineCodeChoice()
{
    QFETCH(QString, exe);
    QFETCH(QString, tovra);
    QFETCH(bool, tovraSet);
    QFETCH(int, code);
    // Starts empty instead of copying the process environment, so a TOVRA set in the shell that
    // runs the tests cannot change a row.
    QProcessEnvironment env;
    if (tovraSet)
        env.insert(QStringLiteral("TOVRA"), tovra);
    // A table whose codes all differ from its default, so a broken lookup shows.
    static constexpr ModelCode table[] = {{"halvorin-zn42", 41}, {"other-model", 57}};
    QCOMPARE(machineCodeFor(exe, env, table, 3), code);
    // The machine's own table has one row, whose code is also the default.
    QCOMPARE(machineCodeFor(exe, env), 32);
}

// TOVRA stands while initMachineCode() runs and is gone before the code is read. The free function
// and a fresh Sys must both report the same stored 32.
void TstSys::initMachineCodeUsesThisExecutable()
{
    qputenv("TOVRA", "unused");
    initMachineCode();
    qunsetenv("TOVRA");
    QCOMPARE(machineCode(), 32);
    QCOMPARE(Sys().machineCode(), 32);
}

// The variables are unset between building the Sys and the comparisons, so the getters can pass
// only with values taken at construction.
void TstSys::folders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder for TMPDIR is made beforehand, so pathTemp() has nothing to create or replace;
    // missingTemporaryFolder() covers the other cases.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    // Names the same folder by a detour. The install path must come back without the "..", as
    // <dir>/kastu.
    const QString home = dir.filePath(QStringLiteral("kastu/../kastu"));
    qputenv("KASTU_HOME_PATH", home.toLocal8Bit());
    // Three data folders are on offer: user, first and second. pathLib() must use the first entry
    // of XDG_DATA_DIRS, not the user's folder.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("user")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS",
            (dir.filePath(QStringLiteral("first")) + u':' + dir.filePath(QStringLiteral("second")))
                .toLocal8Bit());
    qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
    const Sys sys;
    qunsetenv("KASTU_HOME_PATH");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    qunsetenv("TMPDIR");

    QCOMPARE(sys.pathInst(), QDir(dir.filePath(QStringLiteral("kastu"))).absolutePath());
    QCOMPARE(sys.pathWork(), sys.pathInst());
    QCOMPARE(sys.pathBin(), QCoreApplication::applicationDirPath());
    QCOMPARE(sys.pathLib(), dir.filePath(QStringLiteral("first/halvorin-zn42")));
    QCOMPARE(sys.pathTemp(), dir.filePath(QStringLiteral("tmp")));
    // Nothing is created.
    QVERIFY(!QFileInfo::exists(sys.pathInst()));
    QVERIFY(!QFileInfo::exists(sys.pathLib()));
}

// Takes TMPDIR through three states: a folder that does not exist yet, a path that cannot become a
// folder, and no variable. Each needs a new Sys, because the path is settled at construction.
void TstSys::missingTemporaryFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing folder is made.
    const QString missing = dir.filePath(QStringLiteral("a/b"));
    qputenv("TMPDIR", missing.toLocal8Bit());
    const Sys sys;
    QCOMPARE(sys.pathTemp(), missing);
    QVERIFY(QFileInfo(missing).isDir());
    // The free function gives the same answer without a Sys, as long as the variable is still set.
    QCOMPARE(temporaryFolder(), missing);

    // One that cannot be made falls back to /tmp, never to the working folder.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    // A regular file now stands where plain/sub would need a folder, so creating it fails whatever
    // rights the user has.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    qputenv("TMPDIR", dir.filePath(QStringLiteral("plain/sub")).toLocal8Bit());
    QCOMPARE(Sys().pathTemp(), QStringLiteral("/tmp"));
    qunsetenv("TMPDIR");
    QCOMPARE(Sys().pathTemp(), QStringLiteral("/tmp"));
}

// Without the variable the install folder is the parent of the folder that holds the executable: a
// program in /x/kastu/bin gives /x/kastu.
void TstSys::installFolderWithoutVariable()
{
    qunsetenv("KASTU_HOME_PATH");
    const Sys sys;
    QCOMPARE(sys.pathInst(), QFileInfo(QCoreApplication::applicationDirPath()).absolutePath());
}

void TstSys::identity()
{
    // USERNAME is what the first object must report. The second is built with USERNAME gone and
    // must fall back to USER.
    qputenv("USERNAME", "operator");
    const Sys withUsername;
    qunsetenv("USERNAME");
    qputenv("USER", "unixuser");
    const Sys withUser;
    QCOMPARE(withUsername.machineUserName(), QStringLiteral("operator"));
    QCOMPARE(withUser.machineUserName(), QStringLiteral("unixuser"));

    QCOMPARE(withUser.machineVendor(), QStringLiteral("DRAVIK"));
    QCOMPARE(withUser.machineProducedBy(), QStringLiteral("DRAVIK"));
    QCOMPARE(withUser.machineModel(), QStringLiteral("n/a"));
    QCOMPARE(withUser.machineModelNorm(), QStringLiteral("n/a"));
    QCOMPARE(withUser.machineAgentCode(), 0);
    QVERIFY(withUser.machineSerialNumber().isEmpty());
    QVERIFY(withUser.machineAgentNameLong().isEmpty());
    QCOMPARE(withUser.machineHostName(), QSysInfo::machineHostName());
    // The time is close to the present rather than a fixed value, so a minute of slack covers a
    // slow run.
    QVERIFY(qAbs(withUser.machineProducedAt().secsTo(QDateTime::currentDateTime())) < 60);

    const QMetaObject *mo = withUser.metaObject();
    // propertyCount() includes inherited properties and propertyOffset() is the index of the first
    // own one, so the difference counts those Sys declares itself. Adding or removing one means
    // changing this number.
    QCOMPARE(mo->propertyCount() - mo->propertyOffset(), 17);
    QCOMPARE(QString::fromLatin1(mo->property(mo->propertyOffset()).name()), QStringLiteral("pathBin"));
    // A constant property has no change signal, so QML reads it once. That fits values that do not
    // change after construction.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
        QVERIFY(mo->property(i).isConstant());
}

// Version, company, product and model are compared with literals, so a new version number has to
// be entered here as well. Values that vary by build are checked by their form.
void TstSys::about()
{
    const About about;
    QCOMPARE(about.version(), QStringLiteral("9.4.1.29"));
    QCOMPARE(about.company(), QStringLiteral("DRAVIK INC."));
    QCOMPARE(about.product(), QStringLiteral("ZN42"));
    QCOMPARE(about.model(), QStringLiteral("halvorin-zn42"));
    // qVersion() is the Qt library loaded at run time, which can differ from the one the program
    // was compiled against.
    QCOMPARE(about.qt(), QString::fromLatin1(qVersion()));
    // The pattern has no end anchor, so a suffix after the three numbers is accepted.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+")).match(about.opencv()).hasMatch(),
             qPrintable(about.opencv()));
    // Days below 10 are padded with a space, as the compiler's __DATE__ does, so the tens place
    // may be a blank.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 1-3]\\d \\d{4}$")).match(about.date()).hasMatch(),
        qPrintable(about.date()));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(about.time()).hasMatch(),
             qPrintable(about.time()));
    // The build mark beside the version: a build number, a commit or "unknown" (below).
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9._+-]+$")).match(about.build()).hasMatch(),
             qPrintable(about.build()));
    QCOMPARE(about.build(), About::buildMark());
    QCOMPARE(about.metaObject()->propertyCount() - about.metaObject()->propertyOffset(), 9);
}

// The build's script that writes the mark, run on sources of each kind: a checkout of two
// commits, the same with a tracked file changed, a tarball without its history, and a
// mark the builder gives. It rewrites its source only when the mark changed, so a build
// of the same commit recompiles nothing.
void TstSys::buildMark_data()
{
    QTest::addColumn<QString>("sources");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("mark"); // a pattern
    // The leading 2 stands for the two commits that buildMark() makes, followed by twelve
    // hexadecimal digits.
    QTest::newRow("checkout") << "git" << QString() << "^2-[0-9a-f]{12}$";
    QTest::newRow("checkout changed") << "git changed" << QString() << "^2-[0-9a-f]{12}-dirty$";
    QTest::newRow("tarball") << "plain" << QString() << "^unknown$";
    // A given mark wins over the checkout. The space and the slash each become an underscore,
    // which keeps the mark within the characters that about() accepts.
    QTest::newRow("given") << "git"
                           << "build 77/x"
                           << "^build_77_x$";
}

// Prepares a source tree for the row, runs the script on it with cmake, and reads the mark out of
// the C++ source it produces. A second run then shows whether an unchanged mark leaves the file
// alone.
void TstSys::buildMark()
{
    QFETCH(QString, sources);
    QFETCH(QString, given);
    QFETCH(QString, mark);
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(tree));
    // True means the program started, ended within a minute, did not crash and returned 0. An
    // empty folder name leaves it in the working folder of this process.
    const auto run = [](const QString &program, const QStringList &arguments, const QString &in = {}) {
        QProcess process;
        process.setWorkingDirectory(in);
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // Opening for writing truncates, so each call replaces the whole content. The file closes when
    // the lambda returns, which puts the text on disk before git looks at it.
    const auto write = [&tree](const char *text) {
        QFile file(tree + QStringLiteral("/a.txt"));
        return file.open(QIODevice::WriteOnly) && file.write(text) > 0;
    };
    QVERIFY(write("one"));
    if (sources.startsWith(QLatin1String("git"))) {
        // Skips the git rows where git is not installed; the tarball row does not get here.
        if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
            QSKIP("no git");
        // git refuses to commit without an identity. Passing one on the command line makes the
        // test independent of the user's git settings.
        const QStringList who{QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                              QStringLiteral("user.email=t@t")};
        QVERIFY(run(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")}, tree));
        QVERIFY(run(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("a.txt")}, tree));
        QVERIFY(run(QStringLiteral("git"),
                    who + QStringList{QStringLiteral("commit"), QStringLiteral("-qm1")}, tree));
        QVERIFY(write("two"));
        QVERIFY(run(QStringLiteral("git"),
                    who + QStringList{QStringLiteral("commit"), QStringLiteral("-qam2")}, tree));
        // This third text stays uncommitted, which is what must add "-dirty" to the mark.
        if (sources.endsWith(QLatin1String("changed")))
            QVERIFY(write("three"));
    }
    const QString output = dir.filePath(QStringLiteral("BuildMark.cpp"));
    // cmake needs the -D definitions before -P, or the script would not see them.
    const QStringList arguments{QStringLiteral("-DSOURCE_DIR=") + tree, QStringLiteral("-DOUTPUT=") + output,
                                QStringLiteral("-DMARK=") + given, QStringLiteral("-P"),
                                QStringLiteral(HANDLER_SOURCE_DIR "/cmake/BuildMark.cmake")};
    QVERIFY(run(QStringLiteral(HANDLER_CMAKE), arguments));
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch found =
        QRegularExpression(QStringLiteral("return \"([^\"]*)\";")).match(text);
    QVERIFY2(found.hasMatch(), qPrintable(text));
    QVERIFY2(QRegularExpression(mark).match(found.captured(1)).hasMatch(), qPrintable(found.captured(1)));
    file.close();
    // Asked again with nothing changed: the file is left as it was.
    const QDateTime written = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        // A rewrite would stamp the file with the current time, so a time far in the past exposes
        // it however quickly the two runs follow each other. ReadWrite opens the file without
        // truncating it.
        QFile again(output);
        QVERIFY(again.open(QIODevice::ReadWrite));
        QVERIFY(again.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QVERIFY(run(QStringLiteral(HANDLER_CMAKE), arguments));
    QCOMPARE(QFileInfo(output).lastModified(), written);
}

// The application object has to exist before applicationDirPath() is asked, and the name is set
// before the slots run.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvorin-zn42"));
    TstSys test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sys.moc"
