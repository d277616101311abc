// The project reload in the whole simulated machine, against a scripted programmer
// service and the built-in one on loopback: the key checks and the barcode swap, the
// "ignore" of an unchanged project, values as text, a service that is down, and the
// start's refusal while parts are held in the machine.
#include "HttpTestServer.h"
#include "MachineWorld.h"
#include "XLogCapture.h"
#include "auto/AutoReload.h"
#include "device/Device.h"
#include "device/Nymra.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "records/Project.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

class TstAutoReload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void modesLiveOnTheirThreads();
    void reload_data();
    void reload();
    void builtInServiceSwapsBarcodeAndName();
    void serviceDownChangesNothing();
    void partsHeldRefuseTheReload_data();
    void partsHeldRefuseTheReload();

private:
    // Starts the reload as the operator does and waits for its end; the error it ended
    // with, if any.
    std::optional<Ex> runReload();
    QString oldLabelFile() const { return world->libraryFolder() + QStringLiteral("/tags/tovra.json"); }
    // What must be as init left it after a reload that failed.
    void verifyNothingChanged(const QString &nameBefore);

    std::unique_ptr<MachineWorld> world;
    std::unique_ptr<HttpTestServer> service;
    Project *project = nullptr;
};

void TstAutoReload::initTestCase()
{
    world = std::make_unique<MachineWorld>();
    QDir().mkpath(world->libraryFolder() + QStringLiteral("/tags"));
    service = std::make_unique<HttpTestServer>();
    objectRegistry.option->setProgHost(QStringLiteral("127.0.0.1"));
    objectRegistry.option->setProgPort(service->port());
    project = objectRegistry.project;
}

void TstAutoReload::init()
{
    project->setLabel(QStringLiteral("tovra"));
    project->setMode(QStringLiteral("S4"));
    objectRegistry.option->setCvThreshold(0.5);
    objectRegistry.option->setProgPort(service->port());
    QDir(world->libraryFolder() + QStringLiteral("/tags")).removeRecursively();
    QDir().mkpath(world->libraryFolder() + QStringLiteral("/tags"));
    for (Nozzle *nozzle : nozzleList)
        nozzle->setPayloadId(Holder::Free);
    for (Device *device : deviceList)
        for (Socket *socket : device->socketList())
            socket->setPayloadId(Holder::Free);
    service->clearRequests();
}

void TstAutoReload::cleanupTestCase()
{
    service.reset();
    world.reset();
}

std::optional<Ex> TstAutoReload::runReload()
{
    std::optional<Ex> ended;
    QMutex lock;
    const QMetaObject::Connection found = connect(
        objectRegistry.xray, &XRay::errorFound, this,
        [&](const Ex &ex) {
            QMutexLocker locker(&lock);
            ended = ex;
        },
        Qt::DirectConnection);
    if (objectRegistry.autoReload->tryStart() != 0)
        qFatal("reload not started");
    // The run hops to this thread for the label files and the project scope, so the wait
    // serves events.
    // It ends idle on a homed machine, at -3 on this one, which was never homed.
    if (!QTest::qWaitFor(
            [] { return objectRegistry.activeObject->activeId() < ActiveObject::ACT_AUTOVISION; }, 30000))
        qFatal("reload did not end");
    disconnect(found);
    QMutexLocker locker(&lock);
    return ended;
}

void TstAutoReload::verifyNothingChanged(const QString &nameBefore)
{
    QCOMPARE(project->label(), QStringLiteral("tovra"));
    QCOMPARE(project->mode(), QStringLiteral("S4"));
    QCOMPARE(project->name(), nameBefore);
    QVERIFY(!QFile::exists(oldLabelFile()));
    QCOMPARE(objectRegistry.option->cvThreshold(), 0.5);
}

void TstAutoReload::modesLiveOnTheirThreads()
{
    QCOMPARE(objectRegistry.autoConv->thread()->objectName(), QStringLiteral("threadAutoConv"));
    QCOMPARE(objectRegistry.autoConv->id(), ActiveObject::ACT_AUTOCONV);
    QCOMPARE(objectRegistry.autoReload->thread()->objectName(), QStringLiteral("threadAutoReload"));
    QCOMPARE(objectRegistry.autoReload->id(), ActiveObject::ACT_AUTORELOAD);
}

void TstAutoReload::reload_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error"); // empty: the reload goes through
    QTest::addColumn<QJsonObject>("attached");
    QTest::addColumn<QVariantMap>("conf"); // entries the project scope must then hold
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("loaded"); // the label's file was loaded
    QTest::addColumn<double>("threshold");

    const QString missing = QStringLiteral("Abnormal project configuration, it should contains: %1");
    const auto passes = [](const char *name, const char *reply, const QVariantMap &conf, const char *label,
                           const char *mode, bool loaded, double threshold) {
        QTest::newRow(name) << QByteArray(reply) << QString() << QJsonObject() << conf << QString(label)
                            << QString(mode) << loaded << threshold;
    };
    const auto fails = [](const char *name, const char *reply, const QString &error,
                          const QJsonObject &attached) {
        QTest::newRow(name) << QByteArray(reply) << error << attached << QVariantMap() << QString()
                            << QString() << false << 0.5;
    };
    passes("barcode names the product, name the label", R"({"name":"P","barcode":"B","mode":"S4"})",
           {{"name", "B"}, {"label", "P"}, {"barcode", "B"}}, "P", "S4", true, 1.0);
    passes("barcode and label pass as sent", R"({"name":"N","barcode":"B","label":"L","mode":"S2"})",
           {{"name", "N"}, {"label", "L"}}, "L", "S2", true, 1.0);
    passes("same label and mode ignored", R"({"name":"A","label":"tovra","mode":"S4"})", {{"name", "A"}},
           "tovra", "S4", false, 0.5);
    // The file of the unchanged label was just stored with the threshold in force.
    passes("only the mode differs", R"({"name":"A","label":"tovra","mode":"S2"})", {{"name", "A"}}, "tovra",
           "S2", true, 0.5);
    passes("numbers, booleans and null as text",
           R"({"name":"N","label":7,"mode":4,"flag":true,"ratio":0.25,"none":null,"list":[1]})",
           {{"label", "7"}, {"mode", "4"}, {"flag", "true"}, {"ratio", "0.25"}, {"none", ""}, {"list", ""}},
           "7", "4", true, 1.0);
    fails("no name, though a barcode", R"({"barcode":"B","label":"L","mode":"S4"})", missing.arg("name"),
          {{"barcode", "B"}, {"label", "L"}, {"mode", "S4"}});
    fails("no label nor barcode", R"({"name":"N","mode":"S4"})", missing.arg("label"),
          {{"mode", "S4"}, {"name", "N"}});
    fails("no mode", R"({"name":"N","label":"L"})", missing.arg("mode"), {{"label", "L"}, {"name", "N"}});
    fails("no mode, map as swapped", R"({"name":"P","barcode":"B"})", missing.arg("mode"),
          {{"barcode", "B"}, {"label", "P"}, {"name", "B"}});
    fails("top-level array", R"([{"name":"N","label":"L","mode":"S4"}])", missing.arg("name"), {});
}

void TstAutoReload::reload()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    QFETCH(QJsonObject, attached);
    QFETCH(QVariantMap, conf);
    QFETCH(QString, label);
    QFETCH(QString, mode);
    QFETCH(bool, loaded);
    QFETCH(double, threshold);
    service->setReply(200, reply);
    const QString nameBefore = project->name();

    XLogCapture log;
    const std::optional<Ex> ended = runReload();
    QCOMPARE(service->requestCount(), 1);
    QCOMPARE(service->requests().first().target, QByteArray("/api/v2/json/device/conf"));
    if (!error.isEmpty()) {
        QVERIFY(ended);
        QCOMPARE(ended->error(), Exx::EX_CONFIG);
        QCOMPARE(ended->brief(), error);
        QCOMPARE(ended->attachedObject(), attached);
        verifyNothingChanged(nameBefore);
        return;
    }
    QVERIFY2(!ended, ended ? qPrintable(ended->brief()) : "");
    // The outgoing label's settings were stored first, whatever came next.
    QVERIFY(QFile::exists(oldLabelFile()));
    const QVariantMap held = project->conf();
    for (auto it = conf.cbegin(); it != conf.cend(); ++it)
        QCOMPARE(held.value(it.key()).toString(), it.value().toString());
    QCOMPARE(project->label(), label);
    QCOMPARE(project->mode(), mode);
    QCOMPARE(log.count(QStringLiteral("ignore"), QtWarningMsg), loaded ? 0 : 1);
    QCOMPARE(log.count(QStringLiteral("load label"), QtInfoMsg), loaded ? 1 : 0);
    // A label seen for the first time starts from the strictest threshold; one whose file
    // was just stored gets its own back.
    QCOMPARE(objectRegistry.option->cvThreshold(), threshold);
}

void TstAutoReload::builtInServiceSwapsBarcodeAndName()
{
    Nymra units(quint16(0));
    units.setName(QStringLiteral("P7"));
    units.setBarcode(QStringLiteral("B7"));
    objectRegistry.option->setProgPort(units.serverPort());
    QVERIFY(!runReload());
    QCOMPARE(project->label(), QStringLiteral("P7"));
    QCOMPARE(project->name(), QStringLiteral("B7"));
}

void TstAutoReload::serviceDownChangesNothing()
{
    HttpTestServer gone;
    const quint16 port = gone.port();
    gone.close();
    objectRegistry.option->setProgPort(port);
    const QString nameBefore = project->name();
    const std::optional<Ex> ended = runReload();
    QVERIFY(ended);
    QCOMPARE(ended->error(), Exx::EX_DEVICE_NETWORK);
    verifyNothingChanged(nameBefore);
}

void TstAutoReload::partsHeldRefuseTheReload_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("payload");
    // The refusal as the operator reads it: the places by their screen names.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("registered part in a socket")
        << "D3S1" << 12
        << "Project reload refused: parts are held in the machine (D4::Socket2). Clear them first.";
    QTest::newRow("unregistered part in a socket")
        << "D0S7" << 0
        << "Parts without a record (a conversion's) are left in D1::Socket8: run a clearing, which puts them "
           "into the reject tray, or a reset first.";
    QTest::newRow("part on a nozzle")
        << "N2" << 5 << "Project reload refused: parts are held in the machine (Nozzle3). Clear them first.";
    QTest::newRow("a nozzle to be checked")
        << "N1" << int(Holder::Unavailable)
        << "Nozzle2 may hold a part that a move left there without its record: check, then run a clearing or "
           "reset first.";
}

// Refused at its start, before anything is fetched or written, as every start the machine
// refuses: the reason in the answer and the error list, the activity as it was.
void TstAutoReload::partsHeldRefuseTheReload()
{
    QFETCH(QString, holder);
    QFETCH(int, payload);
    QFETCH(QString, refusal);
    Holder *place = holder.startsWith('N')
                        ? static_cast<Holder *>(nozzleList.at(holder.mid(1).toInt()))
                        : deviceList.at(holder.mid(1, 1).toInt())->socketList().at(holder.mid(3).toInt());
    place->setPayloadId(payload);
    service->setReply(200, R"({"name":"N","label":"L","mode":"S2"})");
    const QString nameBefore = project->name();
    const auto activity = objectRegistry.activeObject->activeId();

    QCOMPARE(objectRegistry.autoReload->startUi(), -2);
    QCOMPARE(Auto::lastRefusal(), refusal);
    QCOMPARE(objectRegistry.activeObject->activeId(), activity);
    QCOMPARE(service->requestCount(), 0);
    verifyNothingChanged(nameBefore);
    QCOMPARE(place->payloadId(), payload);
}

QTEST_MAIN(TstAutoReload)
#include "tst_autoreload.moc"
