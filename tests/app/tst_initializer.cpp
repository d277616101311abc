#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QtConcurrent>
#include <thread>

#include "MachineWorld.h"
#include "records/HolderCheckpoint.h"
#include "core/PushChannel.h"
#include "XLogCapture.h"
#include "device/Dev.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "driver/Adlink.h"
#include "head/Alarm.h"
#include "head/Clamp.h"
#include "head/Door.h"
#include "head/Emg.h"
#include "head/Lighting.h"
#include "core/MachineSnapshot.h"
#include "media/Cell.h"
#include "media/Conv.h"
#include "media/Io.h"
#include "media/Parcel.h"
#include "media/Tray.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "records/DataParcelsModel.h"
#include "records/Databases.h"
#include "records/ScopeCount.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "records/SnapshotService.h"
#include "remote/Daemon.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <csignal>
#include <sys/stat.h>
#include <memory>

namespace {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

// The top-level keys in the order the file lists them.
QStringList topLevelKeysInFileOrder(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression topKey(QStringLiteral("^    \"([^\"]*)\":"),
                                           QRegularExpression::MultilineOption);
    QStringList keys;
    for (auto it = topKey.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

// Waits, serving this thread's events, for work started on another thread.
template <typename T> T finished(QFuture<T> future)
{
    QDeadlineTimer limit(60000);
    while (!future.isFinished() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.result();
}

void finished(QFuture<void> future)
{
    QDeadlineTimer limit(60000);
    while (!future.isFinished() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

Holder *holderNamed(const QString &name)
{
    // "N<n>": nozzle n; "D<d>S<s>": socket s of programmer unit d.
    if (name.startsWith(QLatin1Char('N')))
        return nozzleList.at(name.mid(1).toInt());
    const int s = name.indexOf(QLatin1Char('S'));
    return deviceList.at(name.mid(1, s - 1).toInt())->socketList().at(name.mid(s + 1).toInt());
}

// A store loop for the kill test, run as a child process of this test program.
int storeLoop(const QString &folder)
{
    objectRegistry.option = new Option;
    SnapshotService::install();
    Initializer initializer(folder);
    for (int n = 0;; ++n) {
        objectRegistry.option->setSpeed(n % 100);
        initializer.storeUi();
        if (n == 0) {
            std::fputs("stored\n", stdout);
            std::fflush(stdout);
        }
    }
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString pointText(QPointF p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

XImage *hub()
{
    return dynamic_cast<XImage *>(objectRegistry.imageVision);
}

// Four tubes in use with these counts, then two: the last two leave use.
void takeTubesOutOfUse(Io *io, const QList<int> &counts)
{
    auto *feeder = static_cast<TubeFeeder *>(io);
    feeder->setCellNo(4);
    feeder->ioReset();
    for (int i = 0; i < counts.size(); ++i)
        feeder->tube(i)->setCount(counts.at(i));
    feeder->setCellNo(2);
}

// The number of tubes in use, then the first four tubes' counts and capacities.
QString tubesText(Io *io)
{
    const auto *feeder = static_cast<TubeFeeder *>(io);
    QString text = QString::number(feeder->cellNo()) + u':';
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral(" %1/%2").arg(feeder->tube(i)->count()).arg(feeder->tube(i)->cap());
    return text;
}

// One section as a window or a route changes it: the section's key, the change (it
// answers what it set, as read()) and the value read back.
struct TaughtSection {
    const char *name;
    const char *key;
    std::function<void(MachineWorld &)> change;
    std::function<QString()> read;
};

// Each value differs from the one of the row before: the rows run one after another in
// the same data folder.
const QList<TaughtSection> &taughtSections()
{
    static const QList<TaughtSection> rows{
        {"options", "option", [](MachineWorld &) { objectRegistry.option->setMultiPickXError(1.75); },
         [] { return QString::number(objectRegistry.option->multiPickXError()); }},
        {"head, taught in its window", "head",
         [](MachineWorld &) {
             objectRegistry.head->setOrdRef(QPointF(605.5, 300.25));
             objectRegistry.head->setNozzle0Off(QPointF(118.5, -42.25));
         },
         [] {
             return pointText(objectRegistry.head->ordRef()) + ' ' +
                    pointText(objectRegistry.head->nozzle0Off());
         }},
        {"head, by the property route", "head",
         [](MachineWorld &machine) {
             if (machine.post("/property", R"({"head":{"Nozzle0Off":[119.25,-42.75],"RefOrd":[605,300]}})") !=
                 200)
                 say(QStringLiteral("route refused"));
         },
         [] {
             return pointText(objectRegistry.head->ordRef()) + ' ' +
                    pointText(objectRegistry.head->nozzle0Off());
         }},
        {"nozzle", "Nozzle2",
         [](MachineWorld &) { nozzleList.at(2)->setOrdX(nozzleList.at(2)->ordX() + 0.5); },
         [] { return QString::number(nozzleList.at(2)->ordX()); }},
        {"socket place", "D1",
         [](MachineWorld &) {
             Socket *socket = deviceList.at(1)->socketList().at(2);
             socket->setOrdXY(QPointF(350.5, 60.25));
             socket->setOrdZ(3.5);
         },
         [] {
             const Socket *socket = deviceList.at(1)->socketList().at(2);
             return pointText(socket->ordXY()) + ' ' + QString::number(socket->ordZ());
         }},
        {"tray corner", "TrayA",
         [](MachineWorld &) {
             Cell *corner = objectRegistry.trayA->teachCells().at(1);
             corner->setOrdXY(QPointF(210.5, 120.25));
             corner->setOrdZ(4.5);
         },
         [] {
             const Cell *corner = objectRegistry.trayA->teachCells().at(1);
             return pointText(corner->ordXY()) + ' ' + QString::number(corner->ordZ());
         }},
        {"tube capacity", "TubeIn",
         [](MachineWorld &) { static_cast<TubeFeeder *>(objectRegistry.tubeIn)->setIoCap(77); },
         [] { return QString::number(static_cast<TubeFeeder *>(objectRegistry.tubeIn)->ioCap()); }},
        // Tubes taken out of use come back into use as they were: the input's parts left,
        // the output's empty tubes with the feeder's capacity (the factory's here).
        {"tubes out of use, input", "TubeIn",
         [](MachineWorld &) {
             takeTubesOutOfUse(objectRegistry.tubeIn, {5, 4, 3, 2});
         },
         [] { return tubesText(objectRegistry.tubeIn); }},
        {"tubes out of use, output", "TubeOut",
         [](MachineWorld &) {
             takeTubesOutOfUse(objectRegistry.tubeOut, {2, 1, 0, 0});
         },
         [] { return tubesText(objectRegistry.tubeOut); }},
        {"3D pin", "pin3D",
         [](MachineWorld &) { objectRegistry.pin3D->teachCells().at(0)->setOrdXY(QPointF(500.5, 20.75)); },
         [] { return pointText(objectRegistry.pin3D->teachCells().at(0)->ordXY()); }},
        {"vision scene", "imageVision",
         [](MachineWorld &) {
             hub()->setSnrName(Snrr::SNR_CPKMARK);
             hub()->setOuter(QSizeF(3.5, 2.25));
         },
         [] {
             const QSizeF outer = hub()->snr(Snrr::SNR_CPKMARK)->outer();
             return QStringLiteral("%1x%2").arg(outer.width()).arg(outer.height());
         }},
        {"CPK mark", "dataCpkModel",
         [](MachineWorld &) { objectRegistry.dataCpkModel->setOrd(QPointF(123.5, 87.25)); },
         [] { return pointText(objectRegistry.dataCpkModel->ord()); }},
    };
    return rows;
}

// The child of the section kill test: starts on the folder as the program does, says
// what the section of row check came back with, then changes the section of row change
// and says so once the snapshot file holds it, and waits for the kill.
int sectionChild(const QString &folder, int change, int check)
{
    MachineWorld machine(folder);
    machine.initializer->openUi();
    if (check >= 0)
        say(QStringLiteral("found ") + taughtSections().at(check).read());
    if (change < 0)
        return 0;
    const TaughtSection &row = taughtSections().at(change);
    const QString path = machine.snapshotPath();
    const QString key = QLatin1String(row.key);
    const auto stored = [&] {
        return readJson(path).value(key).toObject() == MachineSnapshot::get().section(key);
    };
    const auto serve = [](int ms) {
        QDeadlineTimer limit(ms);
        while (!limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // The stores the start-up's own changes asked for come first: the one awaited below
    // is the change's.
    serve(1500);
    row.change(machine);
    QDeadlineTimer limit(20000);
    while (!stored() && !limit.hasExpired())
        serve(20);
    say(QStringLiteral("changed ") + row.read() + (stored() ? QString() : QStringLiteral(" (not stored)")));
    for (;;)
        serve(50);
}

} // namespace

class TstInitializer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void objectsLiveOnTheirThreads();
    void storeWritesTheSectionsSortedWithTimeLast();
    void editedHeadValueIsLoadedAndStoredAgain();
    void verify_data();
    void verify();
    void hardResetIsStoredAsItLeftTheMachine();
    void cpkMarkTravelsWithTheSnapshot();
    void resetRoutesAnswerAfterTheResetRan_data();
    void resetRoutesAnswerAfterTheResetRan();
    void setPropWithOnlyOptionsLeavesTheRestAlone();
    void propertyRouteAnswersTheStoredSections();
    void unparsableSnapshotIsKeptAsideAndReported_data();
    void unparsableSnapshotIsKeptAsideAndReported();
    void killDuringStoresNeverLeavesABrokenFile();
    void taughtSectionsOutliveAKill();
    void damagedSessionsDbStillLoadsTheSnapshot();
    void unreadableSnapshotIsNeverOverwritten();
    void nozzlePartAndPartsLeftTravelWithTheSnapshot();
    void checkpointGivesPickedRowsTheirSourceAndNamesUnrecordedParts();
    void checkpointWritesWhatChangedAndReadsOlderRows();
    void checkpointKeepsThePairsWorkingTray();
    void scopeChangedInTheCheckpointsSecondIsKept_data();
    void scopeChangedInTheCheckpointsSecondIsKept();
    void pickCutShortLeavesNoRowUnsettled();
    void confirmedChangeIsStoredOnce();
    void uninitStoresClosesAndRefusesLaterResets();
    void nothingWritesTheCheckpointAfterTheClose_data();
    void nothingWritesTheCheckpointAfterTheClose();

private:
    std::unique_ptr<MachineWorld> world;
};

void TstInitializer::initTestCase()
{
    world = std::make_unique<MachineWorld>();
    objectRegistry.dataParcelsModel->setNextParcelId(100);
}

void TstInitializer::objectsLiveOnTheirThreads()
{
    const QThread *ui = QCoreApplication::instance()->thread();
    const auto threadName = [ui](const QObject *object) {
        return object->thread() == ui ? QStringLiteral("ui") : object->thread()->objectName();
    };
    const ObjectRegistry &r = objectRegistry;
    const QList<QPair<const QObject *, QString>> expected{
        {world->graph->daemon(), "threadDaemon"},
        {r.cameraUpper, "threadCameraUpper"},
        {r.cameraLower, "threadCameraLower"},
        {dynamic_cast<const QObject *>(r.ws), "ui"},
        {r.config, "ui"},
        {r.activeObject, "ui"},
        {r.xray, "ui"},
        {r.option, "ui"},
        {r.adlink, "ui"},
        {static_cast<XImage *>(r.imageVision), "ui"},
        {r.door, "ui"},
        {r.emg, "ui"},
        {r.alarm, "ui"},
        {r.lightingUpper, "ui"},
        {r.lightingLower, "ui"},
        {r.project, "ui"},
        {r.job, "ui"},
        {r.session, "ui"},
        {r.conv, "ui"},
        {r.head, "ui"},
        {r.pin3D, "ui"},
        {r.dataParcelsModel, "ui"},
        {r.dataCpkModel, "ui"},
        {dynamic_cast<QObject *>(machineLifeCycle), "ui"},
    };
    for (const auto &[object, thread] : expected) {
        QVERIFY(object);
        QCOMPARE(threadName(object), thread);
    }
    QCOMPARE(clampList.size(), 8);
    QCOMPARE(deviceList.size(), 8);
    QCOMPARE(nozzleList.size(), 4);
    for (const QList<QObject *> &list : {QList<QObject *>(clampList.cbegin(), clampList.cend()),
                                         QList<QObject *>(deviceList.cbegin(), deviceList.cend()),
                                         QList<QObject *>(nozzleList.cbegin(), nozzleList.cend())})
        for (const QObject *object : list)
            QCOMPARE(threadName(object), QStringLiteral("ui"));
    int clients = 0;
    for (const auto &table : devTables)
        for (const Dev *dev : table) {
            QCOMPARE(threadName(dev), QStringLiteral("threadDev"));
            ++clients;
        }
    QCOMPARE(clients, 72);
    // Thirteen named threads, all running.
    for (int id = 0; id < NamedThreads::Count; ++id)
        QVERIFY(world->threads->thread(NamedThreads::Id(id))->isRunning());
}

void TstInitializer::storeWritesTheSectionsSortedWithTimeLast()
{
    QFile::remove(world->snapshotPath());
    world->initializer->storeUi();
    const QStringList expected{"D0",           "D1",
                               "D2",           "D3",
                               "D4",           "D5",
                               "D6",           "D7",
                               "Nozzle0",      "Nozzle1",
                               "Nozzle2",      "Nozzle3",
                               "ReelIn1",      "ReelIn2",
                               "ReelOut",      "TrayA",
                               "TrayM",        "TrayNG",
                               "TubeIn",       "TubeOut",
                               "dataCpkModel", "dataParcelsModel",
                               "head",         "imageVision",
                               "job",          "option",
                               "pin3D",        "project",
                               "session",      "~"};
    QCOMPARE(topLevelKeysInFileOrder(world->snapshotPath()), expected);
    const QJsonObject json = readJson(world->snapshotPath());
    for (const QString &key : expected.mid(0, expected.size() - 1))
        QVERIFY2(json.value(key).isObject(), qPrintable(key));
    const QDateTime at = QDateTime::fromString(json.value("~").toString(), Qt::TextDate);
    QVERIFY(at.isValid());
    QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(json.value("option").toObject().value("version").toInt(), 9);
}

void TstInitializer::editedHeadValueIsLoadedAndStoredAgain()
{
    Head *head = objectRegistry.head;
    world->initializer->storeUi();
    QJsonObject json = readJson(world->snapshotPath());
    QJsonObject headSection = json.value("head").toObject();
    headSection["mileageX"] = 4321.5;
    json["head"] = headSection;
    writeText(world->snapshotPath(), QJsonDocument(json).toJson());

    world->initializer->loadUi();
    QCOMPARE(head->mileageX(), 4321.5);
    world->initializer->storeUi();
    QCOMPARE(readJson(world->snapshotPath()).value("head").toObject().value("mileageX").toDouble(), 4321.5);
}

void TstInitializer::cpkMarkTravelsWithTheSnapshot()
{
    DataCpkModel *cpk = objectRegistry.dataCpkModel;
    cpk->setOrd(QPointF(21.5, -7.25));
    world->initializer->storeUi();
    QJsonObject json = readJson(world->snapshotPath());
    QCOMPARE(json.value("dataCpkModel").toObject(), (QJsonObject{{"ord", QJsonArray{21.5, -7.25, 0}}}));

    // Edited in the file, then loaded; the loads that follow keep what a section lacks.
    const auto loadWith = [this, &json](const QJsonValue &section) {
        json["dataCpkModel"] = section;
        writeText(world->snapshotPath(), QJsonDocument(json).toJson());
        world->initializer->loadUi();
    };
    loadWith(QJsonObject{{"ord", QJsonArray{12.5}}});
    QCOMPARE(cpk->ord(), QPointF(12.5, 0));
    loadWith(QJsonObject{{"other", 1}});
    QCOMPARE(cpk->ord(), QPointF(12.5, 0));
    loadWith(QJsonObject{{"ord", "12, 5"}});
    QCOMPARE(cpk->ord(), QPointF(12.5, 0));
    loadWith(QJsonValue("not a section"));
    QCOMPARE(cpk->ord(), QPointF(12.5, 0));
    loadWith(QJsonObject{{"ord", QJsonArray{30, 40, 0}}});
    QCOMPARE(cpk->ord(), QPointF(30, 40));

    // A hard reset is stored with what it left: a crash after it brings back no old mark.
    world->initializer->hardResetUi();
    QCOMPARE(cpk->ord(), QPointF(100, 100));
    QCOMPARE(readJson(world->snapshotPath()).value("dataCpkModel").toObject().value("ord").toArray(),
             (QJsonArray{100, 100, 0}));
}

void TstInitializer::verify_data()
{
    // Places and what they hold: "p0"/"p1" are this row's two new parcels, numbers are
    // ids as they are. The project works 4 sockets per unit.
    QTest::addColumn<QStringList>("holds");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("criticals");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("each parcel held once")
        << QStringList{"N0=p0", "D2S1=p1"} << QStringList{"N0=p0", "D2S1=p1"} << 0 << QStringList{}
        << QStringList{"pid (p0) in Nozzle0", "pid (p1) in D2::Socket1"};
    QTest::newRow("unknown id is freed") << QStringList{"N1=99999", "N2=p0"} << QStringList{"N1=-2", "N2=p0"}
                                         << 1 << QStringList{"p1"} << QStringList{"pid (p0) in Nozzle2"};
    QTest::newRow("duplicate: the socket is visited first")
        << QStringList{"N0=p0", "D0S0=p0"} << QStringList{"N0=-2", "D0S0=p0"} << 1 << QStringList{"p1"}
        << QStringList{"pid (p0) in D0::Socket0"};
    QTest::newRow("socket beyond the project size is not visited")
        << QStringList{"D1S5=p0"} << QStringList{"D1S5=p0"} << 0 << QStringList{"p0", "p1"} << QStringList{};
    QTest::newRow("no record, unavailable and free are skipped")
        << QStringList{"N0=0", "N1=-1", "N2=-2"} << QStringList{"N0=0", "N1=-1", "N2=-2"} << 0
        << QStringList{"p0", "p1"} << QStringList{};
}

void TstInitializer::verify()
{
    QFETCH(QStringList, holds);
    QFETCH(QStringList, after);
    QFETCH(int, criticals);
    QFETCH(QStringList, left);
    QFETCH(QStringList, reported);
    DataParcelsModel *model = objectRegistry.dataParcelsModel;
    const int p0 = finished(QtConcurrent::run([model] { return model->newParcel(); }));
    const int p1 = finished(QtConcurrent::run([model] { return model->newParcel(); }));
    const auto resolve = [&](QString text) {
        return text.replace(QLatin1String("p0"), QString::number(p0))
            .replace(QLatin1String("p1"), QString::number(p1));
    };
    for (Nozzle *nozzle : std::as_const(nozzleList))
        nozzle->setPayloadId(Holder::Free);
    for (Device *device : std::as_const(deviceList))
        for (Socket *socket : device->socketList())
            socket->setPayloadId(Holder::Free);
    for (const QString &hold : holds) {
        const QStringList pair = resolve(hold).split(QLatin1Char('='));
        holderNamed(pair.at(0))->setPayloadId(pair.at(1).toInt());
    }

    XLogCapture log;
    // A snapshot object without sections changes nothing but runs the cross-check.
    world->initializer->setProp(QJsonObject());

    for (const QString &expected : after) {
        const QStringList pair = resolve(expected).split(QLatin1Char('='));
        QCOMPARE(holderNamed(pair.at(0))->payloadId(), pair.at(1).toInt());
    }
    int criticalLines = 0;
    QString report;
    QStringList leftIds;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (const XLogCapture::Record &record : log.records()) {
        if (record.type == QtCriticalMsg && record.text.contains(QLatin1String(" not in ")))
            ++criticalLines;
        if (record.text.startsWith(QLatin1String("parcels in active status.\n")))
            report = record.text;
        if (record.type == QtWarningMsg && record.text.startsWith(QLatin1String("parcel left: ")))
            for (auto it = number.globalMatch(record.text); it.hasNext();)
                leftIds << it.next().captured();
    }
    QCOMPARE(criticalLines, criticals);
    for (const QString &id : {QString::number(p0), QString::number(p1)})
        QCOMPARE(leftIds.contains(id), left.contains(id == QString::number(p0) ? "p0" : "p1"));
    QCOMPARE(report.count(QLatin1String("pid (")), reported.size());
    for (const QString &line : reported)
        QVERIFY2(report.contains(resolve(line) + QLatin1Char('\n')), qPrintable(report));
}

void TstInitializer::hardResetIsStoredAsItLeftTheMachine()
{
    Option *option = objectRegistry.option;
    option->setSpeed(55);
    option->setAlarmBuzz(true);
    option->setIsLoggingCv(true); // kept by a hard reset
    objectRegistry.head->setMileageX(777.0);
    objectRegistry.activeObject->setIsHalting(true);
    QSignalSpy updated(option, &Option::updated);

    world->initializer->hardResetUi();

    QCOMPARE(option->speed(), 0);
    QCOMPARE(option->alarmBuzz(), false);
    QCOMPARE(option->isLoggingCv(), true);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(objectRegistry.activeObject->isHalting(), false);
    // The file holds what the reset left, the mileage it keeps included.
    const QJsonObject stored = readJson(world->snapshotPath());
    QCOMPARE(stored.value("option").toObject().value("speed").toInt(), 0);
    QCOMPARE(stored.value("option").toObject().value("alarmBuzz").toBool(), false);
    QCOMPARE(stored.value("option").toObject().value("isLoggingCv").toBool(), true);
    QCOMPARE(stored.value("head").toObject().value("mileageX").toDouble(), 777.0);
}

void TstInitializer::resetRoutesAnswerAfterTheResetRan_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("speedAfter");
    QTest::addColumn<QString>("run");
    QTest::newRow("soft") << "/action/soft_reset" << 42 << "none";
    QTest::newRow("hard") << "/action/hard_reset" << 0 << "none";
    // A run under way is waited for, and the reset runs once it has ended.
    QTest::newRow("hard after a run") << "/action/hard_reset" << 0 << "ends";
    // One that still goes after the wait is not reset under: nothing changes.
    QTest::newRow("hard beside a run") << "/action/hard_reset" << 42 << "goes on";
    QTest::newRow("soft beside a run") << "/action/soft_reset" << 42 << "goes on";
}

void TstInitializer::resetRoutesAnswerAfterTheResetRan()
{
    QFETCH(QString, path);
    QFETCH(int, speedAfter);
    QFETCH(QString, run);
    Option *option = objectRegistry.option;
    option->setSpeed(42);
    QFile::remove(world->snapshotPath());
    QSignalSpy updated(option, &Option::updated);
    // The server starts listening once its thread runs.
    QTRY_VERIFY_WITH_TIMEOUT(world->graph->daemon()->serverPort() > 0, 10000);
    const quint16 port = world->graph->daemon()->serverPort();
    ActiveObject *active = objectRegistry.activeObject;
    // A run's thread as the run framework keeps it: registered, the activity a run's,
    // then the activity it ends in and unregistered.
    QSemaphore running;
    std::thread runThread;
    if (run == QLatin1String("ends")) {
        runThread = std::thread([active, &running] {
            active->registerCurrentThread(ActiveObject::ACT_AUTOPROG);
            active->setActiveId(ActiveObject::ACT_AUTOPROG);
            running.release();
            QThread::msleep(600);
            active->setActiveId(ActiveObject::ACT_ERROR);
            active->unregisterCurrentThread(ActiveObject::ACT_AUTOPROG);
        });
        QVERIFY(running.tryAcquire(1, 10000));
    } else if (run == QLatin1String("goes on")) {
        active->setActiveId(ActiveObject::ACT_AUTOPROG);
    }

    // The client waits on a thread of its own: the reset needs this thread's events.
    const QString snapshot = world->snapshotPath();
    const auto answer = finished(QtConcurrent::run([port, path, snapshot] {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!client.waitForConnected(10000))
            return QByteArray("no connection");
        client.write("POST " + path.toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // The server keeps the connection: the answer ends with its announced body.
        QByteArray text;
        static const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        while (client.waitForReadyRead(30000)) {
            text += client.readAll();
            const qsizetype head = text.indexOf("\r\n\r\n");
            const auto match = length.match(QString::fromLatin1(text));
            if (head >= 0 && match.hasMatch() && text.size() - head - 4 >= match.captured(1).toInt())
                break;
        }
        // What the answer found done when it arrived.
        return text + (QFile::exists(snapshot) ? "\nstored" : "\nnot stored");
    }));
    if (runThread.joinable())
        runThread.join();
    const bool refused = run == QLatin1String("goes on");
    active->setActiveId(ActiveObject::ACT_IDLE);
    if (refused) {
        QVERIFY2(answer.startsWith("HTTP/1.1 409"), answer.constData());
        QVERIFY2(answer.contains("{\"error\":\"machine busy (900)\"}"), answer.constData());
        QVERIFY2(answer.endsWith("\nnot stored"), answer.constData());
        QCOMPARE(updated.count(), 0);
        QCOMPARE(option->speed(), 42);
        return;
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    QVERIFY2(answer.contains("\r\n\r\n{}"), answer.constData());
    QVERIFY2(answer.endsWith("\nstored"), answer.constData());
    QCOMPARE(updated.count(), 1);
    QCOMPARE(option->speed(), speedAfter);
    QCOMPARE(readJson(snapshot).value("option").toObject().value("speed").toInt(), speedAfter);
}

void TstInitializer::setPropWithOnlyOptionsLeavesTheRestAlone()
{
    objectRegistry.head->setMileageX(12.0);
    objectRegistry.job->setProperty("qty", 17);
    const int qtyBefore = objectRegistry.job->property("qty").toInt();
    // From another thread, as the property route calls it.
    Initializer *initializer = world->initializer;
    finished(QtConcurrent::run([initializer] {
        initializer->setProp({{"option", QJsonObject{{"speed", 33}, {"dryRun", true}}}});
    }));
    QCOMPARE(objectRegistry.option->speed(), 33);
    QCOMPARE(objectRegistry.option->dryRun(), true);
    QCOMPARE(objectRegistry.head->mileageX(), 12.0);
    QCOMPARE(objectRegistry.job->property("qty").toInt(), qtyBefore);
    objectRegistry.option->setDryRun(false);

    // And read back the same way.
    const QJsonObject json = finished(QtConcurrent::run([initializer] { return initializer->prop(); }));
    QCOMPARE(json.value("option").toObject().value("speed").toInt(), 33);
    QCOMPARE(json.value("head").toObject().value("mileageX").toDouble(), 12.0);
    QVERIFY(json.contains("~"));
}

// The snapshot has one writer: the property route answers every section the file holds,
// the parcel store's and the capability tool's included, and the holders' checkpoint
// puts the parts in the places the snapshot does.
void TstInitializer::propertyRouteAnswersTheStoredSections()
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    Nozzle *nozzle = nozzleList.at(1);
    Socket *socket = deviceList.at(2)->socketList().at(3);
    nozzle->setPayload(parcels.newParcel());
    socket->setPayload(parcels.newParcel());
    const auto emptied = qScopeGuard([nozzle, socket, &parcels] {
        nozzle->takePayload();
        socket->takePayload();
        parcels.onVacuum();
    });
    objectRegistry.dataCpkModel->setOrd(QPointF(33.5, -4.25));
    objectRegistry.head->setMileageX(321.5);
    world->initializer->storeUi();
    QJsonObject stored = readJson(world->snapshotPath());

    QTRY_VERIFY_WITH_TIMEOUT(world->graph->daemon()->serverPort() > 0, 10000);
    QNetworkAccessManager client;
    QNetworkReply *reply = client.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/property").arg(world->graph->daemon()->serverPort()))));
    // The route reads the sections on this thread: its events are served meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QJsonObject answered = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();

    QVERIFY(answered.contains("~") && stored.contains("~"));
    answered.remove("~");
    stored.remove("~");
    QCOMPARE(answered.keys(), stored.keys());
    for (auto it = stored.begin(); it != stored.end(); ++it)
        QVERIFY2(answered.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(stored.value("dataCpkModel").toObject().value("ord").toArray(), (QJsonArray{33.5, -4.25, 0}));
    QVERIFY(!stored.value("dataParcelsModel").toObject().isEmpty());

    // The checkpoint keeps its own stored form, with the snapshot's places in it.
    const QJsonObject holders = HolderCheckpoint::capture();
    QCOMPARE(holders.keys(), (QStringList{"at", "caps", "cells", "counts", "heldPockets", "nozzles",
                                          "parcels", "scopes", "sockets", "working"}));
    for (qsizetype i = 0; i < nozzleList.size(); ++i)
        QCOMPARE(holders.value("nozzles").toArray().at(i).toInt(),
                 stored.value(nozzleList.at(i)->nozzleTag()).toObject().value("payloadId").toInt());
    for (Device *unit : std::as_const(deviceList)) {
        const QJsonArray sockets = stored.value(unit->ioTag()).toObject().value("Sockets").toArray();
        const QJsonArray held = holders.value("sockets").toObject().value(unit->ioTag()).toArray();
        QCOMPARE(held.size(), sockets.size());
        for (qsizetype s = 0; s < held.size(); ++s)
            QCOMPARE(held.at(s).toInt(), sockets.at(s).toObject().value("payloadId").toInt());
    }
    QCOMPARE(holders.value("nozzles").toArray().at(1).toInt(), nozzle->payloadId());
    QCOMPARE(holders.value("sockets").toObject().value("D2").toArray().at(3).toInt(), socket->payloadId());
}

void TstInitializer::unparsableSnapshotIsKeptAsideAndReported_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("cut short") << QByteArray("{\n    \"head\": {\n        \"mileageX\": 1");
    QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
    QTest::newRow("empty") << QByteArray();
}

void TstInitializer::unparsableSnapshotIsKeptAsideAndReported()
{
    QFETCH(QByteArray, text);
    const QDir lib(world->libraryFolder());
    for (const QString &old : lib.entryList({"any.json.bad-*"}))
        QFile::remove(lib.filePath(old));
    objectRegistry.head->setMileageX(99.0);
    writeText(world->snapshotPath(), text);
    QSignalSpy reported(objectRegistry.xray, &XRay::errorFound);

    world->initializer->loadUi();

    const QStringList aside = lib.entryList({"any.json.bad-*"});
    QCOMPARE(aside.size(), 1);
    QFile keptFile(lib.filePath(aside.first()));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), text);
    QCOMPARE(reported.count(), 1);
    const Ex ex = reported.first().first().value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_GENERIC);
    QVERIFY2(ex.brief().contains(aside.first()), qPrintable(ex.brief()));
    // Every component stayed as it was; the next store writes a whole new file.
    QCOMPARE(objectRegistry.head->mileageX(), 99.0);
    world->initializer->storeUi();
    QCOMPARE(readJson(world->snapshotPath()).value("head").toObject().value("mileageX").toDouble(), 99.0);
    QCOMPARE(lib.entryList({"any.json.bad-*"}), aside);
}

void TstInitializer::killDuringStoresNeverLeavesABrokenFile()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("any.json");
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TST_INITIALIZER_STORE_LOOP", folder.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(30000));
        QThread::usleep(QRandomGenerator::global()->bounded(1, 40000));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        QVERIFY2(document.isObject(),
                 qPrintable(QStringLiteral("attempt %1: %2").arg(attempt).arg(error.errorString())));
        QVERIFY(document.object().value("option").isObject());
    }
}

// Each section a window or a route changes is stored within a moment: changed alone,
// then killed, it comes back at the next start. Each start checks the row before it and
// changes its own.
void TstInitializer::taughtSectionsOutliveAKill()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QList<TaughtSection> &rows = taughtSections();
    QString changed;
    for (int row = 0; row <= rows.size(); ++row) {
        const bool last = row == rows.size();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TST_INITIALIZER_SECTION",
                   QStringLiteral("%1;%2;%3").arg(folder.path()).arg(last ? -1 : row).arg(row - 1));
        env.insert("QT_LOGGING_RULES", "x.info=false\nx.debug=false");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30000));
        QStringList lines;
        const auto read = [&] {
            while (child.canReadLine())
                lines << QString::fromUtf8(child.readLine()).trimmed();
        };
        const auto has = [&lines](const QString &prefix) {
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&](const QString &l) { return l.startsWith(prefix); });
        };
        QDeadlineTimer limit(180000);
        while (!(last ? has("found ") : has("changed ")) && child.state() != QProcess::NotRunning &&
               !limit.hasExpired()) {
            child.waitForReadyRead(200);
            read();
        }
        if (!last)
            ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(60000));
        read();
        const QString all = lines.join('\n') + QString::fromUtf8(child.readAllStandardError()).right(2000);
        if (row > 0) {
            const QString name = QLatin1String(rows.at(row - 1).name);
            QVERIFY2(lines.contains(QStringLiteral("found ") + changed),
                     qPrintable(name + QStringLiteral(": ") + changed +
                                QStringLiteral(" did not come back:\n") + all));
        }
        if (!last) {
            const QString line = lines.filter(QRegularExpression("^changed ")).value(0);
            QVERIFY2(!line.isEmpty() && !line.contains("not stored") && !lines.contains("route refused"),
                     qPrintable(QLatin1String(rows.at(row).name) + QStringLiteral(": ") + all));
            changed = line.mid(QStringLiteral("changed ").size());
        }
    }
}

void TstInitializer::damagedSessionsDbStillLoadsTheSnapshot()
{
    objectRegistry.head->setMileageX(1234.0);
    world->initializer->storeUi();
    objectRegistry.head->setMileageX(1.0);
    QSqlQuery damage(world->sessions.db());
    QVERIFY(damage.exec("alter table parcel rename to parcel_damaged"));
    QSignalSpy reported(objectRegistry.xray, &XRay::errorFound);

    world->initializer->loadUi();
    QVERIFY(damage.exec("alter table parcel_damaged rename to parcel"));

    // The parcel store did not open, and said so; the snapshot was loaded all the same,
    // so the next store keeps what it held.
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.first().first().value<Ex>().error(), Exx::EX_SQLITE_PARCEL);
    QCOMPARE(objectRegistry.head->mileageX(), 1234.0);
    world->initializer->storeUi();
    QCOMPARE(readJson(world->snapshotPath()).value("head").toObject().value("mileageX").toDouble(), 1234.0);
}

void TstInitializer::unreadableSnapshotIsNeverOverwritten()
{
    // A snapshot that does not open (here a folder in its place) is not taken in, and
    // no store, reset or close writes over it.
    objectRegistry.head->setMileageX(55.0);
    world->initializer->storeUi();
    const QString path = world->snapshotPath();
    const QString kept = path + QStringLiteral(".kept");
    QVERIFY(QFile::rename(path, kept));
    QVERIFY(QDir().mkdir(path));
    objectRegistry.head->setMileageX(3.0);
    XLogCapture log;

    world->initializer->loadUi();
    QCOMPARE(log.count("snapshot cannot be read", QtCriticalMsg), 1);
    QCOMPARE(objectRegistry.head->mileageX(), 3.0);
    // The folder is swapped back for the file the operator would restore; the machine
    // still never loaded it, so its store leaves it alone.
    QVERIFY(QDir().rmdir(path));
    QVERIFY(QFile::rename(kept, path));
    world->initializer->storeUi();
    world->initializer->ioResetUi();
    // The store, and the reset's stores before and after it.
    QCOMPARE(log.count("snapshot not stored:", QtCriticalMsg), 3);
    QCOMPARE(readJson(path).value("head").toObject().value("mileageX").toDouble(), 55.0);

    // Once it is loaded, stores go to it again.
    world->initializer->loadUi();
    QCOMPARE(objectRegistry.head->mileageX(), 55.0);
    objectRegistry.head->setMileageX(56.0);
    world->initializer->storeUi();
    QCOMPARE(readJson(path).value("head").toObject().value("mileageX").toDouble(), 56.0);
}

// A close in the middle of a run keeps the parts on the nozzles, and the parts an
// interrupted run left stay refused for production until a reset; the stored snapshot
// replaces the holders' checkpoint.
void TstInitializer::nozzlePartAndPartsLeftTravelWithTheSnapshot()
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    Nozzle *nozzle = nozzleList.at(2);
    const int id = parcels.newParcel();
    nozzle->setPayload(id);
    parcels.setLeftBehind({id});
    HolderCheckpoint::write(HolderCheckpoint::capture());
    QVERIFY(HolderCheckpoint::read());

    world->initializer->storeUi();
    QVERIFY(!HolderCheckpoint::read());
    const QJsonObject json = readJson(world->snapshotPath());
    QCOMPARE(json.value(nozzle->nozzleTag()).toObject().value("payloadId").toInt(), id);
    QCOMPARE(json.value("dataParcelsModel").toObject().value("leftBehind").toArray(), QJsonArray({id}));

    nozzle->takePayload();
    parcels.setLeftBehind({});
    world->initializer->loadUi();
    QCOMPARE(nozzle->payloadId(), id);
    QCOMPARE(parcels.leftBehind(), QList<int>({id}));
    QVERIFY(parcels.contains(id));

    world->initializer->ioResetUi();
    QVERIFY(nozzle->isEmpty());
    QCOMPARE(parcels.leftBehind(), QList<int>());
}

// The start after a kill takes the parts on their way from the checkpoint: a part picked
// before the kill gets, in its row, the source the checkpoint holds (its row had none yet),
// and a part without a record on a nozzle or in a socket (a conversion's) is named with
// the recorded ones, by the places the screen shows.
void TstInitializer::checkpointGivesPickedRowsTheirSourceAndNamesUnrecordedParts()
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const int id = parcels.newParcel();
    Parcel *parcel = parcels.parcel(id);
    const QDateTime picked = QDateTime::currentDateTime().addSecs(-5);
    parcel->setIdIn(Io::IOIDTRAYM);
    parcel->setIdInCell(7);
    parcel->setPickAt(picked);
    Nozzle *carrier = nozzleList.at(0);
    carrier->setPayload(id);
    Holder *unrecorded[] = {nozzleList.at(1), deviceList.at(2)->socketList().at(3)};
    for (Holder *holder : unrecorded)
        holder->setPayloadId(0);
    // The new record's row reaches the list before the restart replaces the record.
    QCoreApplication::processEvents();
    HolderCheckpoint::write(HolderCheckpoint::capture());
    const auto cleanUp = qScopeGuard([&] {
        carrier->takePayload();
        for (Holder *holder : unrecorded)
            holder->takePayload();
        parcels.setLeftBehind({});
        HolderCheckpoint::clear();
    });

    const QString named = HolderCheckpoint::recover();
    for (const QString place :
         {QStringLiteral("Nozzle1"), QStringLiteral("Nozzle2"), QStringLiteral("D3::Socket4")})
        QVERIFY2(named.contains(place), qPrintable(named));
    QCOMPARE(
        world->sessions.column(
            QStringLiteral("select input || ',' || input_cell || ',' || (pick_at is not null) from parcel "
                           "where parcel_id = %1")
                .arg(id)),
        QStringList{QStringLiteral("%1,7,1").arg(int(Io::IOIDTRAYM))});
    QCOMPARE(nozzleList.at(1)->payloadId(), 0);
}

// A write after the first keeps only what changed since the whole row, yet the start
// reads what was last written, whatever the holders did: random changes of nozzles',
// sockets' and pockets' parts, of the records on their way and the held pockets, with
// moves under way or without, some written in a transaction that is rolled back. A row
// an older version wrote whole, with no number and beside a change it never made, is
// read as it stands and put back at start.
void TstInitializer::checkpointWritesWhatChangedAndReadsOlderRows()
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    const quint32 seed = qEnvironmentVariableIsSet("TOVRA_CHECKPOINT_SEED")
                             ? quint32(qEnvironmentVariableIntValue("TOVRA_CHECKPOINT_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QString replay = QStringLiteral("seed %1 (TOVRA_CHECKPOINT_SEED)").arg(seed);
    QList<Holder *> holders;
    for (Nozzle *nozzle : std::as_const(nozzleList))
        holders << nozzle;
    for (Socket *socket : deviceList.at(0)->socketList())
        holders << socket;
    QList<Cell *> pockets;
    for (Io *io : ioList())
        if (io->ioCells().size() > pockets.size())
            pockets = io->ioCells();
    QVERIFY(pockets.size() >= 3);
    const int pocketsUsed = int(std::min<qsizetype>(pockets.size(), 24));
    for (int i = 0; i < pocketsUsed; ++i)
        holders << pockets.at(i);
    QList<int> ids;
    for (int i = 0; i < 12; ++i)
        ids << parcels.newParcel();
    const auto cleanUp = qScopeGuard([&] {
        for (Holder *holder : std::as_const(holders))
            holder->setPayloadId(Holder::Free);
        parcels.setHeldPockets({});
        HolderCheckpoint::clear();
    });
    QVERIFY(HolderCheckpoint::clear().isEmpty());
    const auto wholeRow = [this] {
        return world->sessions.column(QStringLiteral("select value from property where name = 'holders'"));
    };
    std::optional<QJsonObject> stored;
    int rewrites = 0;
    constexpr int steps = 300;
    for (int step = 0; step < steps; ++step) {
        const int changes = 1 + int(random.bounded(3));
        for (int c = 0; c < changes; ++c) {
            switch (random.bounded(4)) {
            case 0:
            case 1: {
                Holder *holder = holders.at(int(random.bounded(int(holders.size()))));
                const int draw = int(random.bounded(int(ids.size()) + 2));
                holder->setPayloadId(draw < ids.size()    ? ids.at(draw)
                                     : draw == ids.size() ? Holder::Free
                                                          : 0);
                break;
            }
            case 2:
                parcels.parcel(ids.at(int(random.bounded(int(ids.size())))))
                    ->setRetCode(int(random.bounded(5)));
                break;
            default:
                parcels.setHeldPockets(
                    random.bounded(2)
                        ? QStringList()
                        : QStringList{pockets.at(int(random.bounded(pocketsUsed)))->cellLongTag()});
            }
        }
        QJsonObject state = HolderCheckpoint::capture();
        if (random.bounded(3) == 0)
            state.insert(QStringLiteral("transfers"),
                         QJsonArray{QJsonObject{{QStringLiteral("part"), ids.at(step % ids.size())},
                                                {QStringLiteral("from"), pockets.at(0)->cellLongTag()},
                                                {QStringLiteral("to"), nozzleList.at(0)->nozzleTag()}}});
        const QStringList before = wholeRow();
        if (random.bounded(6) == 0) {
            // Refused with the record it went with: what was stored before stays.
            ScopeCount::Transaction record(Databases::sessionsHere(), 0);
            HolderCheckpoint::write(state);
        } else {
            HolderCheckpoint::write(state);
            stored = state;
        }
        rewrites += wholeRow() != before ? 1 : 0;
        QVERIFY2(
            HolderCheckpoint::read() == stored,
            qPrintable(
                QStringLiteral("%1, step %2: read %3, written %4")
                    .arg(replay)
                    .arg(step)
                    .arg(QString::fromUtf8(QJsonDocument(HolderCheckpoint::read().value_or(QJsonObject()))
                                               .toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(
                             QJsonDocument(stored.value_or(QJsonObject())).toJson(QJsonDocument::Compact)))));
    }
    QVERIFY2(rewrites < steps / 4, qPrintable(QStringLiteral("%1: %2 whole rows").arg(replay).arg(rewrites)));

    // As an older version left it: the part on a nozzle, a move under way, no number.
    QVERIFY(HolderCheckpoint::clear().isEmpty());
    for (Holder *holder : std::as_const(holders))
        holder->setPayloadId(Holder::Free);
    parcels.setHeldPockets({});
    Nozzle *carrier = nozzleList.at(1);
    carrier->setPayloadId(ids.at(0));
    QJsonObject older = HolderCheckpoint::capture();
    older.insert(QStringLiteral("transfers"),
                 QJsonArray{QJsonObject{{QStringLiteral("part"), ids.at(1)},
                                        {QStringLiteral("from"), pockets.at(2)->cellLongTag()},
                                        {QStringLiteral("to"), nozzleList.at(2)->nozzleTag()}}});
    carrier->setPayloadId(Holder::Free);
    QSqlQuery query(world->sessions.db());
    query.prepare(QStringLiteral("insert into property (name, value) values ('holders', :value)"));
    query.bindValue(QStringLiteral(":value"),
                    QString::fromUtf8(QJsonDocument(older).toJson(QJsonDocument::Compact)));
    QVERIFY(query.exec());
    QVERIFY(query.exec(QStringLiteral("insert or replace into holders_change (seq, value) values (1, "
                                      "'{\"base\":1,\"patch\":{\"nozzles\":{\"v\":[]}}}')")));
    QVERIFY(HolderCheckpoint::read() == older);
    const QString named = HolderCheckpoint::recover();
    parcels.setLeftBehind({});
    QCOMPARE(carrier->payloadId(), ids.at(0));
    QVERIFY2(named.contains(QStringLiteral("Nozzle2")) && named.contains(QStringLiteral("Nozzle3")),
             qPrintable(named));
    QCOMPARE(nozzleList.at(2)->payloadId(), int(Holder::Unavailable));

    // As the version before this one left it: a numbered row and one change holding all
    // since, beside a later change that names another row, which is not applied.
    QVERIFY(HolderCheckpoint::clear().isEmpty());
    QJsonObject numbered = older;
    numbered.insert(QStringLiteral("base"), 7);
    query.prepare(QStringLiteral("insert into property (name, value) values ('holders', :value)"));
    query.bindValue(QStringLiteral(":value"),
                    QString::fromUtf8(QJsonDocument(numbered).toJson(QJsonDocument::Compact)));
    QVERIFY(query.exec());
    const QString held = pockets.at(1)->cellLongTag();
    QVERIFY(query.exec(QStringLiteral("insert into holders_change (seq, value) values (1, "
                                      "'{\"base\":7,\"patch\":{\"heldPockets\":{\"v\":[\"%1\"]}}}')")
                           .arg(held)));
    QVERIFY(query.exec(QStringLiteral("insert into holders_change (seq, value) values (2, "
                                      "'{\"base\":6,\"patch\":{\"transfers\":{\"d\":true}}}')")));
    QJsonObject expected = older;
    expected.insert(QStringLiteral("heldPockets"), QJsonArray{held});
    QCOMPARE(HolderCheckpoint::read(), std::optional<QJsonObject>(expected));
}

// Trays M and A taking turns: the exchange of the working tray hands its turn to the
// other, and the record the exchange writes is what a kill brings back. The snapshot,
// stored at the run's start, still names the tray before the swap: the restart takes the
// checkpoint's working tray. A row of an older version, which kept no working tray, leaves
// the snapshot's.
void TstInitializer::checkpointKeepsThePairsWorkingTray()
{
    auto *m = qobject_cast<Tray *>(objectRegistry.trayM);
    auto *a = qobject_cast<Tray *>(objectRegistry.trayA);
    QVERIFY(m && a);
    const auto working = [m, a] {
        return QStringLiteral("%1%2").arg(m->isCurrent() ? "M" : "").arg(a->isCurrent() ? "A" : "");
    };
    const auto cleanUp = qScopeGuard([&] {
        m->setIsCurrent(true);
        a->setIsCurrent(false);
        objectRegistry.dataParcelsModel->setLeftBehind({});
        HolderCheckpoint::clear();
    });
    m->setIsCurrent(true);
    a->setIsCurrent(false);
    HolderCheckpoint::write(HolderCheckpoint::capture());
    // The swap, then the record of the exchange it goes with.
    a->setIsCurrent(true);
    m->setIsCurrent(false);
    HolderCheckpoint::write(HolderCheckpoint::capture());
    // What the snapshot loads at the restart.
    m->setIsCurrent(true);
    a->setIsCurrent(false);
    HolderCheckpoint::recover();
    QCOMPARE(working(), QStringLiteral("A"));

    QJsonObject older = HolderCheckpoint::capture();
    older.remove(QStringLiteral("working"));
    QVERIFY(HolderCheckpoint::clear().isEmpty());
    HolderCheckpoint::write(older);
    m->setIsCurrent(true);
    a->setIsCurrent(false);
    HolderCheckpoint::recover();
    QCOMPARE(working(), QStringLiteral("M"));
}

void TstInitializer::scopeChangedInTheCheckpointsSecondIsKept_data()
{
    QTest::addColumn<int>("checkpointAfterMs");
    QTest::addColumn<QString>("taken");
    // The stamp has whole seconds: a checkpoint written in that second, after the post,
    // does not make it the older.
    QTest::newRow("the checkpoint written in the post's second") << 999 << "tie-posted";
    QTest::newRow("the checkpoint written a second later") << 1000 << "tie-before";
}

// The snapshot names the job posted (answered: stored before its answer), the checkpoint
// an older one; the start takes the one set later, comparing both at one resolution.
void TstInitializer::scopeChangedInTheCheckpointsSecondIsKept()
{
    QFETCH(int, checkpointAfterMs);
    QFETCH(QString, taken);
    Job &job = *objectRegistry.job;
    const QString before = job.name();
    const auto cleanUp = qScopeGuard([&] {
        objectRegistry.dataParcelsModel->setLeftBehind({});
        HolderCheckpoint::clear();
        job.newConfUi(before, 5, false);
    });
    job.newConfUi(QStringLiteral("tie-before"), 5, false);
    QJsonObject state = HolderCheckpoint::capture();
    job.newConfUi(QStringLiteral("tie-posted"), 7, false);
    const qint64 stamp = job.conf().value(QStringLiteral("~")).toLongLong();
    state.insert(QStringLiteral("at"), double(stamp * 1000 + checkpointAfterMs));
    HolderCheckpoint::write(state);
    XLogCapture log;
    HolderCheckpoint::recover();
    QCOMPARE(job.name(), taken);
    QCOMPARE(log.count(QStringLiteral("job: the snapshot names \"tie-posted\""), QtWarningMsg), 1);
}

// A kill during a pick after the nozzle had the part: the pick wrote the part's first row,
// its record never came. The restart takes the pick back (the pocket's part without a
// record, the nozzle to be checked), and the row, which no holder names, says what became
// of its part: interrupted, picked from that pocket onto that nozzle. So does an older
// such row (an older version's restart left it), its source unknown, and the record a
// snapshot stored after a pick brings of a part whose row a power cut took back.
void TstInitializer::pickCutShortLeavesNoRowUnsettled()
{
    DataParcelsModel &parcels = *objectRegistry.dataParcelsModel;
    Io *medium = nullptr;
    for (Io *io : ioList())
        if (!medium && io->ioCells().size() >= 3)
            medium = io;
    QVERIFY(medium);
    Cell *pocket = medium->ioCells().at(2);
    Nozzle *nozzle = nozzleList.at(1);
    const int older = parcels.newParcel();
    const int rowless = parcels.newParcel();
    pocket->setPayloadId(0);
    HolderCheckpoint::writeUnderWay(QJsonArray{QJsonObject{{QStringLiteral("part"), 0},
                                                           {QStringLiteral("from"), pocket->cellLongTag()},
                                                           {QStringLiteral("to"), nozzle->nozzleTag()}}});
    const int picked = parcels.newParcel();
    // The store the restart brings back knows neither part, but a snapshot's record of the
    // third, whose row is gone.
    parcels.onVacuum();
    QCoreApplication::processEvents();
    QVERIFY(!parcels.contains(picked) && !parcels.contains(older));
    QSqlQuery gone(world->sessions.db());
    QVERIFY(gone.exec(QStringLiteral("delete from parcel where parcel_id = %1").arg(rowless)));
    parcels.onInsert({{QStringLiteral("parcels"),
                       QJsonArray{QJsonObject{{QStringLiteral("parcel_id"), rowless},
                                              {QStringLiteral("session_name"), QStringLiteral("cut")}}}}});
    const auto cleanUp = qScopeGuard([&] {
        pocket->setPayloadId(Holder::Free);
        nozzle->setPayloadId(Holder::Free);
        parcels.setLeftBehind({});
        parcels.setHeldPockets({});
        HolderCheckpoint::clear();
    });
    XLogCapture log;
    HolderCheckpoint::recover();
    QCOMPARE(nozzle->payloadId(), int(Holder::Unavailable));
    QCOMPARE(pocket->payloadId(), 0);
    const auto row = [this](int id) {
        return world->sessions.column(
            QStringLiteral("select code || ',' || coalesce(input, '') || ',' || "
                           "coalesce(input_cell, '') || ',' || coalesce(in_nid, '') "
                           "|| ',' || (pick_at is not null) from parcel where "
                           "parcel_id = %1")
                .arg(id));
    };
    QCOMPARE(row(picked),
             QStringList{QStringLiteral("110,%1,%2,1,1").arg(int(medium->ioId())).arg(pocket->cellIdx())});
    QCOMPARE(row(older), QStringList{QStringLiteral("110,-1,-1,-1,0")});
    QCOMPARE(row(rowless), QStringList{QStringLiteral("110,-1,-1,-1,0")});
    const auto settled = [&log](int id) {
        return log.count(QStringLiteral("part %1 was picked but its pick was never recorded").arg(id),
                         QtWarningMsg);
    };
    QCOMPARE(settled(picked), 1);
    QCOMPARE(settled(older), 1);
    QCOMPARE(settled(rowless), 1);
    // Settled, no restart settles it again.
    HolderCheckpoint::recover();
    QCOMPARE(settled(picked) + settled(older) + settled(rowless), 3);
}

// A change confirmed (a route's, before its answer) is stored then, and not again by the
// store its own change signal asked for a moment later: one store, one sync of the file.
void TstInitializer::confirmedChangeIsStoredOnce()
{
    const auto inode = [this] {
        struct stat st {};
        return ::stat(QFile::encodeName(world->snapshotPath()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // Loaded, the machine watches its sections' changes.
    world->initializer->loadUi();
    QTest::qWait(700);
    objectRegistry.option->setSpeed(objectRegistry.option->speed() == 1 ? 2 : 1);
    QVERIFY(world->initializer->storeConfirmed(true).isEmpty());
    const ino_t stored = inode();
    QVERIFY(stored != 0);
    QTest::qWait(700);
    QCOMPARE(inode(), stored);
}

void TstInitializer::uninitStoresClosesAndRefusesLaterResets()
{
    // Last: the machine stays closed.
    QFile::remove(world->snapshotPath());
    QSignalSpy begin(world->initializer, &Initializer::uninitBegin);
    QSignalSpy end(world->initializer, &Initializer::uninitEnd);
    objectRegistry.option->setSpeed(64);
    world->initializer->uninitUi();
    QCOMPARE(begin.count(), 1);
    QCOMPARE(end.count(), 1);
    QCOMPARE(readJson(world->snapshotPath()).value("option").toObject().value("speed").toInt(), 64);

    QFile::remove(world->snapshotPath());
    XLogCapture log;
    Initializer *initializer = world->initializer;
    finished(QtConcurrent::run([initializer] { initializer->resetHard(); }));
    QCOMPARE(objectRegistry.option->speed(), 64);
    QVERIFY(!QFile::exists(world->snapshotPath()));
    QCOMPARE(log.count("machine closed:", QtWarningMsg), 1);
}

void TstInitializer::nothingWritesTheCheckpointAfterTheClose_data()
{
    QTest::addColumn<QString>("writer");
    // A run still going when the close gave up waiting for it, and a medium whose
    // delayed step (a part sliding into its tube) falls due while the close goes on.
    QTest::newRow("a run's record") << QStringLiteral("run");
    QTest::newRow("a medium's change") << QStringLiteral("medium");
}

// The close stored the snapshot, which holds every part, and removed the checkpoint: a
// row written after it would make the next start take the close for a kill.
void TstInitializer::nothingWritesTheCheckpointAfterTheClose()
{
    QFETCH(QString, writer);
    QVERIFY(!HolderCheckpoint::read());
    const auto rowGone = qScopeGuard([] { HolderCheckpoint::clear(); });
    if (writer == QLatin1String("run"))
        HolderCheckpoint::writeNow();
    else
        HolderCheckpoint::keepChange();
    QVERIFY(!HolderCheckpoint::read());
}

int main(int argc, char *argv[])
{
    if (const QByteArray section = qgetenv("TST_INITIALIZER_SECTION"); !section.isEmpty()) {
        QGuiApplication app(argc, argv);
        const QStringList parts = QString::fromLocal8Bit(section).split(QLatin1Char(';'));
        return sectionChild(parts.value(0), parts.value(1).toInt(), parts.value(2).toInt());
    }
    if (const QByteArray folder = qgetenv("TST_INITIALIZER_STORE_LOOP"); !folder.isEmpty()) {
        QCoreApplication app(argc, argv);
        return storeLoop(QString::fromLocal8Bit(folder));
    }
    QGuiApplication app(argc, argv);
    TstInitializer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_initializer.moc"
