// The offline replay of template matches: one folder, a collection on the pool with its
// halt, a failing match called from QML, and painting.
#include "SyntheticImages.h"
#include "XLogCapture.h"
#include "core/ObjectRegistry.h"
#include "core/Sys.h"
#include "core/XRay.h"
#include "vision/ImageProc.h"
#include "vision/XImage.h"

#include <QDir>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <dirent.h>

namespace {

// A target with the template cut dx, dy pixels off its centre; the matcher finds it
// there.
void writeCase(const QString &folder, QSize target, QSize templ, int dx, int dy, quint64 seed = 5)
{
    QVERIFY(QDir().mkpath(folder));
    const QImage image = synthetic::toQImage(synthetic::texture(target.width(), target.height(), seed));
    // The offset is measured from centre to centre, so it is what the matcher should report. For a
    // 100 x 80 target, a 30 x 20 template and 12, -7 the centre is (62, 33) and the cut starts at
    // (47, 23). The offsets have to keep the cut inside the image, since QImage::copy fills what
    // lies beyond the edge.
    const QPoint centre(target.width() / 2 + dx, target.height() / 2 + dy);
    const QImage cut = image.copy(QRect(centre - QPoint(templ.width() / 2, templ.height() / 2), templ));
    // JPEG loses detail even at 95, so the callers allow a tolerance on the figures and read the
    // files back before comparing pixels. A failing QVERIFY here leaves only this helper; the
    // calling test goes on.
    QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("target.jpg")), nullptr, 95));
    QVERIFY(cut.save(QDir(folder).filePath(QStringLiteral("templ.jpg")), nullptr, 95));
}

// The sub-folders as the file system lists them.
QStringList listed(const QString &folder)
{
    QStringList names;
    // readdir gives the entries unsorted and with "." and "..", whereas QDir would sort them by
    // name. A folder that cannot be opened gives an empty list.
    if (DIR *dir = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = readdir(dir))
            names << QFile::decodeName(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The folders in the order in which their "proc " lines were logged, without the quotes that
// QDebug puts around a string: proc "/tmp/c/A" becomes /tmp/c/A. The tests also poll its size to
// see how far a running collection has come.
QStringList processed(const XLogCapture &log)
{
    QStringList folders;
    for (const XLogCapture::Record &record : log.records())
        if (record.text.startsWith(QLatin1String("proc ")))
            folders << record.text.mid(5).remove(QLatin1Char('"'));
    return folders;
}

} // namespace

// Qt Test runs the slots in declaration order on one object, so they share the temporary folder
// and the registered XRay. Most tests write a sub-folder of their own, but
// haltEndsAfterTheFolderInProgress reuses the one from collectionEndsWithTheLastListed and has to
// stay after it.
class TstImageProc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void missingImagesChangeNothing_data();
    void missingImagesChangeNothing();
    void oneFolderSideBySide();
    void aVisionLogFolderIsAccepted();
    void aFailingMatchFromQmlReachesXRay();
    void collectionEndsWithTheLastListed();
    void haltEndsAfterTheFolderInProgress();
    void destroyedWhileACollectionRuns();

private:
    QTemporaryDir dir;
    XRay xray;
};

void TstImageProc::initTestCase()
{
    QVERIFY(dir.isValid());
    objectRegistry.xray = &xray;
}

void TstImageProc::missingImagesChangeNothing_data()
{
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("templ");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no target") << false << true << "target not found";
    QTest::newRow("no template") << true << false << "template not found";
    // With both files missing only the target is reported, so it is looked for first.
    QTest::newRow("no folder") << false << false << "target not found";
}

void TstImageProc::missingImagesChangeNothing()
{
    QFETCH(bool, target);
    QFETCH(bool, templ);
    QFETCH(QString, warning);
    const QString folder = dir.filePath(QStringLiteral("missing-%1").arg(QTest::currentDataTag()));
    // The "no folder" row skips this block, so its path does not exist at all.
    if (target || templ) {
        writeCase(folder, QSize(100, 80), QSize(30, 20), 5, 5);
        if (!target)
            QFile::remove(QDir(folder).filePath(QStringLiteral("target.jpg")));
        if (!templ)
            QFile::remove(QDir(folder).filePath(QStringLiteral("templ.jpg")));
    }
    ImageProc proc;
    // Values other than zero tell "left alone" from "reset". They are set before the spies exist,
    // so these changes are not counted.
    proc.setDiffX(2.5);
    proc.setTime(9);
    QSignalSpy x(&proc, &ImageProc::diffXChanged);
    QSignalSpy time(&proc, &ImageProc::timeChanged);
    XLogCapture log;
    proc.calcFolder(folder);
    QCOMPARE(log.count(warning, QtWarningMsg), 1);
    QCOMPARE(proc.diffX(), 2.5);
    QCOMPARE(proc.time(), 9);
    QCOMPARE(x.count() + time.count(), 0);
    QVERIFY(proc.picture().isNull());
}

void TstImageProc::oneFolderSideBySide()
{
    const QString folder = dir.filePath(QStringLiteral("one"));
    writeCase(folder, QSize(100, 80), QSize(30, 20), 12, -7);
    ImageProc proc;
    proc.setSize(QSizeF(400, 200));
    QSignalSpy time(&proc, &ImageProc::timeChanged);
    XLogCapture log;
    proc.calcFolder(folder);
    QCOMPARE(log.count(QStringLiteral("created"), QtInfoMsg), 3);
    // The cut was placed at 12, -7, and one pixel of error is accepted either way; y grows
    // downwards.
    QVERIFY(std::abs(proc.diffX() - 12) <= 1.0);
    QVERIFY(std::abs(proc.diffY() + 7) <= 1.0);
    QVERIFY(std::abs(proc.diffA()) <= 3.0);
    QVERIFY(proc.diffR());
    QVERIFY(proc.time() >= 0 && proc.time() < 60000);

    const QImage picture = proc.picture();
    // Three panels, each the size of the target, side by side: 3 x 100 wide and 80 high.
    QCOMPARE(picture.size(), QSize(300, 80));
    const QImage target(QDir(folder).filePath(QStringLiteral("target.jpg")));
    const QImage templ(QDir(folder).filePath(QStringLiteral("templ.jpg")));
    // Target, template (white around it) and result, as grey images drawn in colour.
    QCOMPARE(qGray(picture.pixel(40, 30)), qGray(target.pixel(40, 30)));
    // The template sits in the top left corner of the second panel, which starts at x = 100. Both
    // sides come from the same JPEG file, so its losses cancel out.
    QCOMPARE(qGray(picture.pixel(100 + 10, 10)), qGray(templ.pixel(10, 10)));
    QCOMPARE(picture.pixel(100 + 50, 60), qRgb(255, 255, 255));
    QCOMPARE(picture.pixel(100 + 99, 79), qRgb(255, 255, 255));
    // The result panel has to differ from the plain target.
    QVERIFY(picture.copy(200, 0, 100, 80) != picture.copy(0, 0, 100, 80));

    QImage out(400, 200, QImage::Format_RGB32);
    // Black marks what paint leaves untouched, which the last two checks rely on.
    out.fill(Qt::black);
    {
        // The painter has to be gone before the image is saved and read, hence the block.
        QPainter painter(&out);
        proc.paint(&painter);
    }
    QDir shots(QStringLiteral(HANDLER_SCREENSHOTS));
    shots.mkpath(QStringLiteral("."));
    // Saved for viewing only; no check depends on it.
    out.save(shots.filePath(QStringLiteral("tst_imageproc-one.png")));
    // At half size from the top-left corner: 150 x 40.
    QCOMPARE(out.pixel(75, 35) != qRgb(0, 0, 0), true);
    QCOMPARE(out.pixel(149, 39) != qRgb(0, 0, 0), true);
    // The picture of 300 x 80 fits a width of 150 and a height of 40, so (149, 39) is its last
    // pixel and x = 151 or y = 41 lies just outside.
    QCOMPARE(out.pixel(151, 20), qRgb(0, 0, 0));
    QCOMPARE(out.pixel(20, 41), qRgb(0, 0, 0));
}

void TstImageProc::aVisionLogFolderIsAccepted()
{
    // Set before Sys is constructed, so that its library path falls inside the temporary folder.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("share")).toUtf8());
    Sys sys;
    objectRegistry.sys = &sys;
    const QImage target = synthetic::toQImage(synthetic::texture(160, 120, 8));
    XImage hub;
    // The template's centre is (70 + 12, 50 + 12) = (82, 62) and the target's is (80, 60), which
    // gives the offset of 2, 2 expected below.
    hub.logCv(target.copy(70, 50, 24, 24), target, target.convertToFormat(QImage::Format_RGB888));
    // The registry holds a plain pointer to a local object, so it is cleared before sys goes out
    // of scope.
    objectRegistry.sys = nullptr;
    const QDir cv(QDir(sys.pathLib()).filePath(QStringLiteral("cv")));
    const QStringList folders = cv.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);

    ImageProc proc;
    proc.calcFolder(cv.filePath(folders.first()));
    QCOMPARE(proc.picture().size(), QSize(480, 120));
    QVERIFY(std::abs(proc.diffX() - 2) <= 1.0);
    QVERIFY(std::abs(proc.diffY() - 2) <= 1.0);
}

void TstImageProc::aFailingMatchFromQmlReachesXRay()
{
    const QString bad = dir.filePath(QStringLiteral("larger"));
    // This supplies a good target; its template is then overwritten by one that is too wide,
    // though not too high.
    writeCase(bad, QSize(60, 40), QSize(30, 20), 0, 0);
    // A template of 80 x 30 in a target of 60 x 40.
    QVERIFY(synthetic::toQImage(synthetic::texture(80, 30, 2))
                .save(QDir(bad).filePath(QStringLiteral("templ.jpg"))));
    const QString good = dir.filePath(QStringLiteral("good"));
    writeCase(good, QSize(100, 80), QSize(30, 20), -9, 4);

    qmlRegisterTypesAndRevisions<ImageProc>("tovra", 1);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // calls is raised after calcFolder returns, so it shows that the QML function ran on past a
    // failing match.
    component.setData("import QtQuick\nimport tovra\nImageProc {\n"
                      "  property int calls: 0\n"
                      "  function proc(folder) { calcFolder(folder); calls = calls + 1; return diffX }\n"
                      "}\n",
                      QUrl());
    // The caller owns what create() returns. Being declared after the engine, the item is
    // destroyed before it.
    std::unique_ptr<QObject> proc(component.create());
    QVERIFY2(proc, qPrintable(component.errorString()));
    auto *item = qobject_cast<ImageProc *>(proc.get());
    QSignalSpy found(&xray, &XRay::errorFound);

    // An untyped QML function takes and returns QVariant, so the argument and the result are
    // wrapped to match its signature.
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(proc.get(), "proc", Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, QVariant(bad))));
    QCOMPARE(found.count(), 1);
    const Ex ex = found.at(0).at(0).value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_VISION);
    QCOMPARE(ex.brief(), QStringLiteral("template (80 x 30) larger than target (60 x 40)."));
    QCOMPARE(proc->property("calls").toInt(), 1);
    QCOMPARE(item->diffX(), 0.0);
    QVERIFY(item->picture().isNull());

    // The engine and the item go on working.
    QVERIFY(QMetaObject::invokeMethod(proc.get(), "proc", Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, QVariant(good))));
    QCOMPARE(proc->property("calls").toInt(), 2);
    QVERIFY(std::abs(result.toDouble() + 9) <= 1.0);
    QCOMPARE(found.count(), 1);
}

void TstImageProc::collectionEndsWithTheLastListed()
{
    const QString collection = dir.filePath(QStringLiteral("collection"));
    // Name order and creation order disagree; the listing decides.
    writeCase(collection + QStringLiteral("/B"), QSize(100, 80), QSize(30, 20), 11, 3);
    writeCase(collection + QStringLiteral("/A"), QSize(100, 80), QSize(30, 20), -13, -5);
    const QStringList order = listed(collection);
    // A, B, "." and "..".
    QCOMPARE(order.size(), 4);
    const QString last = [&] {
        QString name;
        for (const QString &entry : order)
            if (entry != QLatin1String(".") && entry != QLatin1String(".."))
                name = entry;
        return name;
    }();
    // The figures left at the end are those of the last folder, and the two shifts are far enough
    // apart to tell which one that was.
    const double lastX = last == QLatin1String("A") ? -13 : 11;

    ImageProc proc;
    // A halt request left over from before must not stop the new run: both folders are still
    // processed and the flag is down at the end.
    proc.setHalting(true);
    QSignalSpy running(&proc, &ImageProc::runningChanged);
    XLogCapture log;
    proc.calcCollection(collection);
    QVERIFY(proc.running());
    QCOMPARE(running.count(), 1);
    // The first change is the start, the second the end. The wait keeps the event loop turning
    // meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(running.count(), 2, 30000);
    QVERIFY(!proc.running());
    QVERIFY(!proc.halting());
    QCOMPARE(log.count(QStringLiteral("Collection"), QtInfoMsg), 1);
    QStringList expected;
    for (const QString &entry : order)
        expected << QDir(collection).filePath(entry);
    QCOMPARE(processed(log), expected);
    // "." and ".." hold no pair.
    QCOMPARE(log.count(QStringLiteral("target not found"), QtWarningMsg), 2);
    QVERIFY2(std::abs(proc.diffX() - lastX) <= 1.0, qPrintable(QString::number(proc.diffX())));
    QCOMPARE(proc.picture().size(), QSize(300, 80));
}

void TstImageProc::haltEndsAfterTheFolderInProgress()
{
    const QString collection = dir.filePath(QStringLiteral("halted"));
    const int total = 12;
    for (int i = 0; i < total; ++i)
        writeCase(collection + QStringLiteral("/%1").arg(i), QSize(640, 480), QSize(200, 150), i - 4, 2,
                  20 + i);

    ImageProc proc;
    QSignalSpy running(&proc, &ImageProc::runningChanged);
    QSignalSpy time(&proc, &ImageProc::timeChanged);
    XLogCapture log;
    proc.calcCollection(collection);
    // Two of the three entries may be "." and "..", so at least one real folder has been reached.
    QTRY_VERIFY_WITH_TIMEOUT(processed(log).size() >= 3, 30000);
    // A second request while one runs is refused.
    proc.calcCollection(dir.filePath(QStringLiteral("collection")));
    proc.halt();
    // Counted after the halt. The run may already be past its check for it and log one more
    // folder, hence atHalt + 1 below; total + 2 would be the whole listing of 14 entries.
    const int atHalt = processed(log).size();
    QVERIFY(proc.halting());
    QTRY_COMPARE_WITH_TIMEOUT(running.count(), 2, 30000);
    QVERIFY(!proc.running());
    QCOMPARE(log.count(QStringLiteral("Collection"), QtInfoMsg), 1);
    const int done = processed(log).size();
    QVERIFY2(done <= atHalt + 1 && done < total + 2, qPrintable(QString::number(done)));
    // The folder in progress ended with its figures.
    QCOMPARE(log.count(QStringLiteral("created*"), QtInfoMsg),
             done - log.count(QStringLiteral("target not found"), QtWarningMsg));
    QVERIFY(time.count() >= 1);

    // The next collection starts again.
    proc.calcCollection(dir.filePath(QStringLiteral("collection")));
    // Two more changes, the start and the end of this run, on top of the two before.
    QTRY_COMPARE_WITH_TIMEOUT(running.count(), 4, 30000);
    QVERIFY(!proc.halting());
}

void TstImageProc::destroyedWhileACollectionRuns()
{
    const QString collection = dir.filePath(QStringLiteral("destroyed"));
    const int total = 10;
    for (int i = 0; i < total; ++i)
        writeCase(collection + QStringLiteral("/%1").arg(i), QSize(640, 480), QSize(200, 150), 3, i, 40 + i);
    XLogCapture log;
    {
        // The end of this block destroys the object in mid-run. The log is declared outside it and
        // goes on recording.
        ImageProc proc;
        proc.calcCollection(collection);
        QTRY_VERIFY_WITH_TIMEOUT(processed(log).size() >= 3, 30000);
    }
    // Nothing of it runs on once it is gone.
    const int done = processed(log).size();
    // Fewer than all 12 entries shows that the run was cut short and had not simply finished.
    QVERIFY2(done < total + 2, qPrintable(QString::number(done)));
    // Time for a worker left behind to log another folder, which the next check would notice.
    QTest::qWait(300);
    QCOMPARE(processed(log).size(), done);
}

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TstImageProc)
#include "tst_imageproc.moc"
