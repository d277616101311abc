// The per-label project files: the file a label names (and that no label leaves the
// "tags" folder), store and load through the life-cycle object with only the label's
// process options applied, the threshold rule, and a file that does not parse.
#include "MachineWorld.h"
#include "app/LabelFile.h"
#include "media/Cell.h"
#include "media/Reel.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/Project.h"
#include "vision/DataCpkModel.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

// Two calls on world->initializer carry the tests that store and load: onNewProjectStarted()
// writes the file of the project's current label, and onNewProjectFinished() reads it back. The
// usual course is to set values, store, change them, load, and then compare what came back with
// what stayed. One MachineWorld serves the whole run, so media settings, parts and parcels last
// from one test to the next unless a test's own scope guard puts them back.
class TstLabelFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fileNames_data();
    void fileNames();
    void storeAndLoadStayInsideTags_data();
    void storeAndLoadStayInsideTags();
    void firstSeenLabelOnlyResetsThreshold();
    void loadRefusedWhileAUnitJobRuns();
    void unparsableFileIsKeptAsideAndReported();
    void labelBreakingTheCountsIsRefusedWhole_data();
    void labelBreakingTheCountsIsRefusedWhole();
    void ownTraySizeKeepsThePockets();
    void partsRecordedSinceTheLabelStay();
    void pocketByPocketPartsAreNotTaken();

private:
    QString tags() const { return world->libraryFolder() + QStringLiteral("/tags"); }
    // Every file under the test's folder, relative to it, sorted.
    QStringList allFiles() const;

    std::unique_ptr<MachineWorld> world;
};

void TstLabelFiles::initTestCase()
{
    world = std::make_unique<MachineWorld>();
}

// Runs before each test function and, for those with a _data slot, before each row.
void TstLabelFiles::init()
{
    // P8 is used by two tests, and one leaves a "P8.json.bad-*" file behind, so the folder starts
    // empty. It is made again because the test of the unparsable file opens its file there
    // directly, and QFile creates no folders.
    QDir(tags()).removeRecursively();
    QDir().mkpath(tags());
    Option &option = *objectRegistry.option;
    // The starting values differ from the ones the tests store (0.8, 2.5, 33) and from the 1.0 a
    // reset threshold takes, so a comparison tells whether a value was loaded, reset or left
    // alone.
    option.setCvThreshold(0.3);
    option.setSlotPickGap(9.0);
    option.setSpeed(44);
}

void TstLabelFiles::cleanupTestCase()
{
    world.reset();
}

QStringList TstLabelFiles::allFiles() const
{
    QStringList files;
    const QDir root(world->dir.path());
    // Hidden files are listed too and subfolders are entered, so a file written to the wrong place
    // under the test's folder still shows up.
    for (QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        files << root.relativeFilePath(it.next());
    // QDirIterator promises no order; sorting makes the list comparable.
    files.sort();
    return files;
}

// The rows fix the encoding: separators, colon, percent sign and control characters become %XX,
// while dots, blanks and non-ASCII letters stay readable.
void TstLabelFiles::fileNames_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("ordinary") << "P7-a_b.c"
                              << "P7-a_b.c.json";
    QTest::newRow("blank inside") << "prod 7"
                                  << "prod 7.json";
    QTest::newRow("non-ASCII") << QStringLiteral("产品") << QStringLiteral("产品.json");
    // The dots may stay because the slashes do not: "..%2F..%2Fx.json" is a single file name with
    // no folder part.
    QTest::newRow("climbs out") << "../../x"
                                << "..%2F..%2Fx.json";
    QTest::newRow("absolute") << "/etc/y"
                              << "%2Fetc%2Fy.json";
    // The percent sign must be encoded itself. Left as it is, this label would give "a%2Fb.json",
    // the name that belongs to the label "a/b", and would decode to that label.
    QTest::newRow("percent itself") << "a%2Fb"
                                    << "a%252Fb.json";
    QTest::newRow("drive and backslash") << "C:\\w"
                                         << "C%3A%5Cw.json";
    QTest::newRow("control character") << "a\nb"
                                       << "a%0Ab.json";
    // With the suffix added the name is "...json", an ordinary file name and no longer the parent
    // folder.
    QTest::newRow("parent alone") << ".."
                                  << "...json";
}

void TstLabelFiles::fileNames()
{
    QFETCH(QString, label);
    QFETCH(QString, fileName);
    QCOMPARE(LabelFile::fileName(label), fileName);
    // Decoding must give the label back exactly, which also means that no two of these labels can
    // share a file.
    QCOMPARE(LabelFile::label(fileName), label);
    const QString path = LabelFile::path(world->libraryFolder(), label);
    // The expected path is cleaned of "." and ".." segments, so the path returned must be in that
    // form already and lie directly in the tags folder.
    QCOMPARE(path, QDir::cleanPath(QDir(tags()).absoluteFilePath(fileName)));
}

void TstLabelFiles::storeAndLoadStayInsideTags_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored"); // relative to the test's folder

    QTest::newRow("ordinary label") << "P7"
                                    << "lib/tags/P7.json";
    QTest::newRow("climbing label") << "../../x"
                                    << "lib/tags/..%2F..%2Fx.json";
    QTest::newRow("absolute label") << "/etc/y"
                                    << "lib/tags/%2Fetc%2Fy.json";
}

void TstLabelFiles::storeAndLoadStayInsideTags()
{
    QFETCH(QString, label);
    QFETCH(QString, stored);
    Initializer &life = *world->initializer;
    Option &option = *objectRegistry.option;
    DataCpkModel &cpk = *objectRegistry.dataCpkModel;
    objectRegistry.project->setLabel(label);
    // Both coordinates are exact in binary, so they survive the way through JSON text and can be
    // compared without a tolerance.
    cpk.setOrd(QPointF(55.5, 66.25));
    option.setCvThreshold(0.8);
    option.setSlotPickGap(2.5);
    option.setSpeed(33);

    life.onNewProjectStarted();
    // The whole test folder is searched, not just tags. From lib/tags an unencoded "../../x" would
    // land at x.json in the test folder's root and appear in this list.
    QCOMPARE(allFiles().filter(QStringLiteral(".json")), QStringList{stored});
    // An absolute path would leave the test's folder altogether, where allFiles() cannot see it,
    // so it is checked by itself.
    QVERIFY(!QFile::exists(QStringLiteral("/etc/y.json")));

    QFile file(world->dir.filePath(stored));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    for (const char *key : {"job", "project", "session", "option", "Nozzle0", "Nozzle3", "D0", "D7", "TrayM",
                            "TubeOut", "pin3D", "head", "imageVision", "dataParcelsModel", "dataCpkModel"})
        QVERIFY2(json.contains(QLatin1String(key)), key);
    // The point is stored as three numbers, the last one 0, and "ord" is the model's sole entry.
    QCOMPARE(json.value("dataCpkModel").toObject(), (QJsonObject{{"ord", QJsonArray{55.5, 66.25, 0}}}));
    QVERIFY(!json.contains(QStringLiteral("~")));
    // The file is written indented: top-level keys stand at four spaces and their members at
    // eight.
    QVERIFY(text.contains("\n    \"option\": {\n        \""));

    // Only the label's process options come back; the operator's speed is not one.
    option.setCvThreshold(0.3);
    // Every value is moved off the stored one before the load; otherwise a load that did nothing
    // would pass as well.
    option.setSlotPickGap(9.0);
    option.setSpeed(44);
    cpk.setOrd(QPointF(1, 2));
    // The spy starts after the setters, so it counts just the signals of the load.
    QSignalSpy updated(&option, &Option::updated);
    life.onNewProjectFinished();
    QCOMPARE(cpk.ord(), QPointF(55.5, 66.25));
    QCOMPARE(option.cvThreshold(), 0.8);
    QCOMPARE(option.slotPickGap(), 2.5);
    QCOMPARE(option.speed(), 44);
    // Two options come back, yet listeners are told once for the whole load.
    QCOMPARE(updated.count(), 1);
}

// init() has emptied the tags folder, so this label has no file. The load then raises the
// threshold from 0.3 to 1.0, leaves the pick gap at 9.0 and sends no updated signal.
void TstLabelFiles::firstSeenLabelOnlyResetsThreshold()
{
    objectRegistry.project->setLabel(QStringLiteral("never stored"));
    QSignalSpy updated(objectRegistry.option, &Option::updated);
    world->initializer->onNewProjectFinished();
    QCOMPARE(objectRegistry.option->cvThreshold(), 1.0);
    QCOMPARE(objectRegistry.option->slotPickGap(), 9.0);
    QCOMPARE(updated.count(), 0);
}

void TstLabelFiles::loadRefusedWhileAUnitJobRuns()
{
    Option &option = *objectRegistry.option;
    objectRegistry.project->setLabel(QStringLiteral("P9"));
    option.setSlotPickGap(2.5);
    world->initializer->onNewProjectStarted();
    option.setSlotPickGap(9.0);
    QSignalSpy updated(&option, &Option::updated);
    // A unit's job writes its results into what the label's file would rebuild.
    ++unitJobsRunning;
    world->initializer->onNewProjectFinished();
    // The counter goes down before the first QCOMPARE. A failing QCOMPARE returns from the
    // function at once, and a counter left raised would make the later tests' loads be refused
    // too.
    --unitJobsRunning;
    QCOMPARE(option.slotPickGap(), 9.0);
    // A refused load does not even reset the threshold to 1.0, unlike a load that finds no file.
    QCOMPARE(option.cvThreshold(), 0.3);
    QCOMPARE(updated.count(), 0);
    // The refusal leaves the file usable and is not remembered: the same call succeeds once the
    // counter is back.
    world->initializer->onNewProjectFinished();
    QCOMPARE(option.slotPickGap(), 2.5);
    QCOMPARE(updated.count(), 1);
}

void TstLabelFiles::unparsableFileIsKeptAsideAndReported()
{
    objectRegistry.project->setLabel(QStringLiteral("P8"));
    QFile file(tags() + QStringLiteral("/P8.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text breaks off with both objects still open. It does name a pick gap of 2.5, so the 9.0
    // expected below shows that nothing is taken from the readable part.
    file.write("{\"option\": {\"slotPickGap\": 2.5,");
    file.close();
    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);

    world->initializer->onNewProjectFinished();
    QCOMPARE(found.count(), 1);
    // The file is renamed, not deleted: its own name is free again and exactly one "P8.json.bad-*"
    // file stands beside it.
    QVERIFY(!QFile::exists(file.fileName()));
    const QStringList aside = QDir(tags()).entryList({QStringLiteral("P8.json.bad-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // After the report the label is treated like one without a file: threshold 1.0, other options
    // untouched.
    QCOMPARE(objectRegistry.option->cvThreshold(), 1.0);
    QCOMPARE(objectRegistry.option->slotPickGap(), 9.0);
}

void TstLabelFiles::labelBreakingTheCountsIsRefusedWhole_data()
{
    // The medium whose settings the label's file would change, and the refusal told.
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("refusal");
    // The file asks for 2 tubes while tube(3), shown as Tube4, holds 1 part, so 4 is the lowest
    // number accepted. The 2 parts in tube(0) would fit the file's capacity of 3 and are not what
    // is refused.
    QTest::newRow("fewer tubes than count parts")
        << "TubeOut"
        << "TubeOut Cell Number: at least 4 while TubeOut::Tube4 holds placed parts (count 1); reset TubeOut "
           "first";
    // The file asks for a capacity of 3 while the reel holds 5 parts, so 5 is the lowest accepted.
    QTest::newRow("reel capacity below its count")
        << "ReelOut"
        << "ReelOut Capacity: at least 5 while ReelOut::Reel1 holds 5 placed parts; reset ReelOut first";
}

// A label's file sets the media's settings, not the parts they hold: settings that would
// take a counted tube out of use or leave a count beyond its capacity are judged as the
// window's and a client's are, and the whole file is refused and said; the counts, the
// media's and the label's other settings stay the machine's.
void TstLabelFiles::labelBreakingTheCountsIsRefusedWhole()
{
    QFETCH(QString, medium);
    QFETCH(QString, refusal);
    auto *tubeOut = static_cast<TubeOut *>(objectRegistry.tubeOut);
    auto *reelOut = static_cast<ReelOut *>(objectRegistry.reelOut);
    Option &option = *objectRegistry.option;
    // A guard, because a failing QCOMPARE leaves the function early and the later tests share
    // these media.
    const auto restore = qScopeGuard([tubeOut, reelOut] {
        tubeOut->ioReset();
        tubeOut->setCellNo(8);
        tubeOut->setIoCap(100);
        tubeOut->setPlaceAngle(0);
        reelOut->ioReset();
        reelOut->setIoCap(100);
    });
    objectRegistry.project->setLabel(QStringLiteral("P6"));
    tubeOut->ioReset();
    reelOut->ioReset();
    reelOut->setUseCap(true);
    // The angle and the pick gap break no rule by themselves. They are stored to show that one
    // refused setting keeps the acceptable ones out as well.
    tubeOut->setPlaceAngle(90);
    option.setSlotPickGap(2.5);
    // One medium per row gets the low limits, so the refusal can name just that one.
    if (medium == QLatin1String("TubeOut")) {
        tubeOut->setCellNo(2);
        tubeOut->setIoCap(3);
    } else {
        reelOut->setIoCap(3);
    }
    world->initializer->onNewProjectStarted();

    // The machine moves on to wider settings after the store. The fourth tube is put in use before
    // it gets its part.
    tubeOut->setCellNo(4);
    tubeOut->setIoCap(100);
    tubeOut->setPlaceAngle(0);
    reelOut->setIoCap(100);
    option.setSlotPickGap(9.0);
    if (medium == QLatin1String("TubeOut")) {
        tubeOut->tube(0)->setCount(2);
        tubeOut->tube(3)->setCount(1);
    } else {
        reelOut->reel()->setCount(5);
    }
    // Reads every tube up to mouthCount, including those beyond the cell number, and then the
    // reel's count and capacity, so one comparison covers them all.
    const auto counts = [tubeOut, reelOut] {
        QList<int> all;
        for (int i = 0; i < TubeFeeder::mouthCount; ++i)
            all << tubeOut->tube(i)->count();
        all << reelOut->reel()->count() << reelOut->reel()->cap();
        return all;
    };
    const QList<int> before = counts();
    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
    world->initializer->onNewProjectFinished();
    QCOMPARE(counts(), before);
    QCOMPARE(tubeOut->cellNo(), 4);
    QCOMPARE(tubeOut->ioCap(), 100);
    QCOMPARE(reelOut->ioCap(), 100);
    QCOMPARE(tubeOut->placeAngle(), 0.0);
    QCOMPARE(option.slotPickGap(), 9.0);
    QCOMPARE(option.cvThreshold(), 0.3);
    QCOMPARE(found.count(), 1);
    // arg() with two values fills both places in one pass, so a percent sequence inside the path
    // would not be taken for a place marker.
    QCOMPARE(found.at(0).at(0).value<Ex>().brief(),
             QStringLiteral("Project file %1 not loaded, nothing of it is taken: %2")
                 .arg(LabelFile::path(world->libraryFolder(), QStringLiteral("P6")), refusal));
}

// A label's file gives its trays' sizes: a tray of that size already keeps its pockets,
// the parts in them and its held marks.
void TstLabelFiles::ownTraySizeKeepsThePockets()
{
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const auto restore = qScopeGuard([&] {
        parcels.setHeldPockets({});
        trayM->ioReset();
    });
    // The machine is not loaded here: its parcels begin at the first id.
    if (parcels.nextParcelId() < 1)
        parcels.setNextParcelId(1);
    int part = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] { part = parcels.newParcel(); }));
    worker->start();
    // QTRY_VERIFY keeps handling events while it waits. The id is read after the worker has
    // finished, so the two threads do not touch it at the same time.
    QTRY_VERIFY(worker->isFinished());
    QVERIFY(part > 0);
    objectRegistry.project->setLabel(QStringLiteral("P5"));
    // The size is width by height: 3 columns and 2 rows. Pockets are addressed row first, so
    // pocket(1, 2) is the last one.
    trayM->setTraySize(QSize(3, 2));
    trayM->pocket(1, 2)->setPayload(part);
    trayM->pocket(0, 1)->setPayloadId(Holder::Unavailable);
    // A held mark is the tray's name and the pocket's row and column, here the pocket made
    // unavailable just above.
    parcels.setHeldPockets({QStringLiteral("TrayM::0:1")});
    world->initializer->onNewProjectStarted();

    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
    world->initializer->onNewProjectFinished();
    QCOMPARE(found.count(), 0);
    QCOMPARE(trayM->traySize(), QSize(3, 2));
    QCOMPARE(trayM->pocket(1, 2)->payloadId(), part);
    QCOMPARE(trayM->pocket(0, 1)->payloadId(), Holder::Unavailable);
    QCOMPARE(parcels.heldPockets(), QStringList{QStringLiteral("TrayM::0:1")});
}

// A label's file holds the parcels of when it was stored; loading it again keeps the
// records of the parts picked since and the parts in their holders.
void TstLabelFiles::partsRecordedSinceTheLabelStay()
{
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const auto restore = qScopeGuard([&] { trayM->ioReset(); });
    if (parcels.nextParcelId() < 1)
        parcels.setNextParcelId(1);
    // Takes a new id on a worker thread and blocks until that thread ends, so the captured
    // variable is complete before it is returned.
    const auto newPart = [&parcels] {
        int part = 0;
        std::unique_ptr<QThread> worker(QThread::create([&] { part = parcels.newParcel(); }));
        worker->start();
        worker->wait();
        return part;
    };
    objectRegistry.project->setLabel(QStringLiteral("P7"));
    trayM->setTraySize(QSize(3, 2));
    const int before = newPart();
    QVERIFY(before > 0);
    trayM->pocket(0, 0)->setPayload(before);
    world->initializer->onNewProjectStarted();
    // This part is recorded after the store, so the label's file knows nothing of it.
    const int since = newPart();
    QVERIFY(since > before);
    trayM->pocket(1, 1)->setPayload(since);
    // Compared again after the load: a counter turned back to its state at the store could give
    // out the id of the newer part a second time.
    const int next = parcels.nextParcelId();

    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
    world->initializer->onNewProjectFinished();
    QCOMPARE(found.count(), 0);
    QCOMPARE(trayM->pocket(0, 0)->payloadId(), before);
    QCOMPARE(trayM->pocket(1, 1)->payloadId(), since);
    QVERIFY(parcels.contains(before) && parcels.contains(since));
    QCOMPARE(parcels.nextParcelId(), next);
}

// A label's file in the older settings form gives a tray's parts pocket by pocket ("1:2":
// {"payloadId": n}); nothing writes it now, but an older program's file or one edited by
// hand still may. Those entries are not taken: one would free a recorded part's pocket,
// fill a held one or put a part in two places. The rest of the file is.
void TstLabelFiles::pocketByPocketPartsAreNotTaken()
{
    auto *trayM = static_cast<Tray *>(objectRegistry.trayM);
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    // The angle is put back too, since this load is expected to change it to 90.
    const auto restore = qScopeGuard([&] {
        parcels.setHeldPockets({});
        trayM->ioReset();
        trayM->setPlaceAngle(0);
    });
    if (parcels.nextParcelId() < 1)
        parcels.setNextParcelId(1);
    int part = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] { part = parcels.newParcel(); }));
    worker->start();
    QTRY_VERIFY(worker->isFinished());
    QVERIFY(part > 0);
    objectRegistry.project->setLabel(QStringLiteral("P8"));
    trayM->setTraySize(QSize(3, 2));
    // The size may be unchanged from an earlier test, and a tray of the same size keeps its
    // pockets, so they are emptied explicitly.
    trayM->ioReset();
    trayM->pocket(1, 2)->setPayload(part);
    trayM->pocket(0, 1)->setPayloadId(Holder::Unavailable);
    parcels.setHeldPockets({QStringLiteral("TrayM::0:1")});
    // A real stored file is the base for the edit, so the inserted entries are its sole difference
    // from what the program writes.
    world->initializer->onNewProjectStarted();

    const QString path = LabelFile::path(world->libraryFolder(), QStringLiteral("P8"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject label = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject tray = label.value(QStringLiteral("TrayM")).toObject();
    // Each of the three entries contradicts the machine: the first frees the pocket holding the
    // part, the second fills the held pocket, and the third puts the same part into 0:0 as well.
    tray.insert(QStringLiteral("1:2"), QJsonObject{{QStringLiteral("payloadId"), Holder::Free}});
    tray.insert(QStringLiteral("0:1"), QJsonObject{{QStringLiteral("payloadId"), 0}});
    tray.insert(QStringLiteral("0:0"), QJsonObject{{QStringLiteral("payloadId"), part}});
    // An ordinary setting beside the entries; its arrival shows that the tray's section was read
    // and not skipped as a whole.
    tray.insert(QStringLiteral("placeAngle"), 90);
    // toObject() returned a copy, so the changed tray must be put back into the label before
    // writing.
    label.insert(QStringLiteral("TrayM"), tray);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(label).toJson());
    file.close();
    const QList<int> before = [trayM] {
        QList<int> ids;
        for (const Cell *cell : trayM->ioCells())
            ids << cell->payloadId();
        return ids;
    }();

    QSignalSpy found(objectRegistry.xray, &XRay::errorFound);
    world->initializer->onNewProjectFinished();
    // The entries are passed over without an error being reported.
    QCOMPARE(found.count(), 0);
    QList<int> after;
    for (const Cell *cell : trayM->ioCells())
        after << cell->payloadId();
    // Comparing every cell also covers 0:0, where the doubled part would have appeared.
    QCOMPARE(after, before);
    QCOMPARE(trayM->pocket(1, 2)->payloadId(), part);
    QCOMPARE(parcels.heldPockets(), QStringList{QStringLiteral("TrayM::0:1")});
    QCOMPARE(trayM->placeAngle(), 90.0);
}

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here, after the declaration.
QTEST_MAIN(TstLabelFiles)
#include "tst_labelfiles.moc"
