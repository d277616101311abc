// The camera SDK loader. A process loads the SDK at most once, so each case runs in a
// child copy of this program with an installation folder of its own.
#include "FakeImv.h"
#include "XLogCapture.h"
#include "core/ObjectRegistry.h"
#include "core/Sys.h"
#include "vision/CameraSdk.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// In the child: the installation folder is set up by the parent; load twice and tell
// what happened, one record a line, then the table's state.
int childMain()
{
    Sys sys;
    objectRegistry.sys = &sys;
    XLogCapture log;
    const int first = CameraSdk::IMV_init();
    const int second = CameraSdk::IMV_init();
    int filled = 0;
    for (int i = 0; i < int(CameraSdk::Entry::Count); ++i)
        filled += CameraSdk::entrySlot(CameraSdk::Entry(i)) ? 1 : 0;
    for (const XLogCapture::Record &r : log.records()) {
        if (r.type == QtCriticalMsg || r.text.startsWith(QLatin1String("loading")))
            std::printf("%s\n", qPrintable(r.text));
    }
    std::printf("result %d %d filled %d\n", first, second, filled);
    return 0;
}

} // namespace

class TstCameraSdk : public QObject {
    Q_OBJECT

private slots:
    void load_data();
    void load();
};

void TstCameraSdk::load_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("no library") << QString()
                                << QStringList{QStringLiteral("loading"), QStringLiteral("failed to load MVSDKmd.dll"),
                                               QStringLiteral("IMV populate_apis() failed."),
                                               QStringLiteral("result -1 -1 filled 0")};
    QTest::newRow("without IMV_Open")
        << FakeImv::libraryWithoutOpen()
        << QStringList{QStringLiteral("loading"), QStringLiteral("IMV entry missing: IMV_Open"),
                       QStringLiteral("IMV populate_apis() failed."),
                       QStringLiteral("result -1 -1 filled 0")};
    QTest::newRow("full") << FakeImv::fullLibrary()
                          << QStringList{QStringLiteral("loading"), QStringLiteral("result 0 0 filled 73")};
}

void TstCameraSdk::load()
{
    QFETCH(QString, library);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A library on the search path is never taken: only the installation folder counts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(FAKE_IMV_DIR));
    env.insert(QStringLiteral("KASTU_HOME_PATH"), dir.path());
    env.insert(QStringLiteral("TST_CAMERASDK_CHILD"), QStringLiteral("1"));
    if (!library.isEmpty())
        QVERIFY(FakeImv::install(library, dir.path()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QStringList out =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The loader names the path it loads; only that it loads once matters here.
    for (QString &line : out)
        if (line.startsWith(QLatin1String("loading")))
            line = QStringLiteral("loading");
    QCOMPARE(out, lines);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("TST_CAMERASDK_CHILD"))
        return childMain();
    TstCameraSdk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camerasdk.moc"
