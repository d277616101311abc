// The snapshot route on the whole simulated machine, with the token set: the snapshot
// the machine answers is taken back unchanged, and a body with one value out of its own
// range is refused naming that value, with nothing of it applied.
#include "MachineWorld.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "records/DataParcelsModel.h"
#include "remote/Daemon.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace {

const QByteArray token = "s3cret";
quint16 port = 0;

struct Answer {
    int status = 0;
    QJsonObject json;
};

// Serves this thread's events while the route reads the sections on it.
Answer request(const QByteArray &method, const QString &path, const QByteArray &body = {})
{
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = client.sendCustomRequest(request, method, body);
    QDeadlineTimer limit(60000);
    while (!reply->isFinished() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

// The snapshot as the route answers it, without the time it was read.
QJsonObject snapshot()
{
    QJsonObject json = request("GET", "/property").json;
    json.remove(QStringLiteral("~"));
    return json;
}

QByteArray text(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// node with the value at a key path ("D6.Sockets.2.ord.2") replaced.
QJsonValue withValue(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const qsizetype i = key.toInt();
        array[i] = withValue(array.at(i), path, value);
        return array;
    }
    QJsonObject object = node.toObject();
    object[key] = withValue(object.value(key), path, value);
    return object;
}

QJsonObject withValue(const QJsonObject &snapshot, const QString &path, const QJsonValue &value)
{
    return withValue(QJsonValue(snapshot), path.split(u'.'), value).toObject();
}

// The value at a key path of a snapshot.
QJsonValue valueAt(const QJsonObject &snapshot, const QString &path)
{
    QJsonValue node = snapshot;
    for (const QString &key : path.split(u'.'))
        node = node.isArray() ? node.toArray().at(key.toInt()) : node.toObject().value(key);
    return node;
}

// The key paths at which two snapshots differ, with both values, for a readable failure.
void differences(const QJsonValue &a, const QJsonValue &b, const QString &path, QStringList &out)
{
    if (a == b)
        return;
    const auto child = [&path](const QString &key) { return path.isEmpty() ? key : path + u'.' + key; };
    if (a.isObject() && b.isObject()) {
        QStringList keys = a.toObject().keys() + b.toObject().keys();
        keys.removeDuplicates();
        for (const QString &key : keys)
            differences(a.toObject().value(key), b.toObject().value(key), child(key), out);
    } else if (a.isArray() && b.isArray() && a.toArray().size() == b.toArray().size()) {
        for (qsizetype i = 0; i < a.toArray().size(); ++i)
            differences(a.toArray().at(i), b.toArray().at(i), child(QString::number(i)), out);
    } else {
        out << QStringLiteral("%1: %2 / %3")
                   .arg(path, QString::fromUtf8(QJsonDocument(QJsonArray{a}).toJson(QJsonDocument::Compact)),
                        QString::fromUtf8(QJsonDocument(QJsonArray{b}).toJson(QJsonDocument::Compact)));
    }
}

QByteArray differences(const QJsonObject &a, const QJsonObject &b)
{
    QStringList out;
    differences(a, b, {}, out);
    return out.join(u'\n').left(4000).toUtf8();
}

#define COMPARE_SNAPSHOTS(actual, expected)                                                                  \
    QVERIFY2((actual) == (expected), differences((actual), (expected)).constData())

QJsonValue parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson("[" + json + "]").array().at(0);
}

// The snapshot file as it stands, without the time it was written.
QJsonObject storedFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    json.remove(QStringLiteral("~"));
    return json;
}

// Parts held as a run leaves them, each with its record made as a run makes it: one on
// nozzle 0, one in socket 0 of unit 0, one in a pocket of TrayA; and a record no holder
// carries. Made once; the key path of TrayA's pocket as the snapshot lists it.
struct HeldParts {
    int nozzle = 0;
    int socket = 0;
    int pocket = 0;
    int loose = 0;
    QString pocketPath;
    // A pocket of TrayA that holds no part.
    QString freePocketPath;
    // The status of posting the snapshot with these parts back as it was answered.
    int takenBack = 0;
    // The index of each part's record in the snapshot's parcels.
    int recordIndex(int id) const { return int(objectRegistry.dataParcelsModel->keys().indexOf(id)); }
};

const HeldParts &heldParts()
{
    static HeldParts parts;
    if (parts.nozzle > 0)
        return parts;
    DataParcelsModel *store = objectRegistry.dataParcelsModel;
    parts.nozzle = store->newParcel();
    parts.socket = store->newParcel();
    parts.pocket = store->newParcel();
    parts.loose = store->newParcel();
    nozzleList.at(0)->setPayload(parts.nozzle);
    deviceList.at(0)->socketList().at(0)->setPayload(parts.socket);
    // A pocket listed in "cells" only, not one of the taught corners.
    Io *tray = objectRegistry.trayA;
    for (Cell *cell : tray->ioCells())
        if (!tray->teachCells().contains(cell)) {
            cell->setPayload(parts.pocket);
            break;
        }
    const QJsonObject held = snapshot();
    const QJsonArray cells = held.value("TrayA").toObject().value("cells").toArray();
    for (qsizetype i = 0; i < cells.size(); ++i)
        if (cells.at(i).toInt() == parts.pocket)
            parts.pocketPath = QStringLiteral("TrayA.cells.%1").arg(i);
        else if (cells.at(i).toInt() == Holder::Free)
            parts.freePocketPath = QStringLiteral("TrayA.cells.%1").arg(i);
    // The machine's own answer with the parts is taken back, and stored.
    parts.takenBack = request("POST", "/property", text(held)).status;
    return parts;
}

QJsonArray parcelsOf(const QJsonObject &snapshot)
{
    return snapshot.value("dataParcelsModel").toObject().value("parcels").toArray();
}

QJsonObject withParcels(const QJsonObject &snapshot, const QJsonArray &parcels)
{
    QJsonObject section = snapshot.value("dataParcelsModel").toObject();
    section["parcels"] = parcels;
    QJsonObject out = snapshot;
    out["dataParcelsModel"] = section;
    return out;
}

} // namespace

class TstPropertyValues : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void answeredSnapshotIsTakenBack();
    void changedPlacesAreChecked();
    void valueOutOfItsRangeAppliesNothing_data();
    void valueOutOfItsRangeAppliesNothing();
    void partWithoutParcelAppliesNothing_data();
    void partWithoutParcelAppliesNothing();
    void partIdsThatNameNoRecordPass_data();
    void partIdsThatNameNoRecordPass();

private:
    std::unique_ptr<MachineWorld> world;
};

void TstPropertyValues::initTestCase()
{
    world = std::make_unique<MachineWorld>(QString(), "remote_token=" + token + "\n");
    // Started as the program starts on a fresh installation: no snapshot to load.
    QVERIFY(!QFile::exists(world->snapshotPath()));
    QTRY_VERIFY_WITH_TIMEOUT(world->graph->daemon()->serverPort() > 0, 10000);
    port = world->graph->daemon()->serverPort();
    // The server answers before the machine is loaded; its state is not answered yet,
    // which a backup taken now could never restore.
    const Answer early = request("GET", "/property");
    QCOMPARE(early.status, 503);
    QCOMPARE(early.json.value("error").toString(), QStringLiteral("machine not loaded yet"));
    QCOMPARE(request("POST", "/property", "{}").status, 503);
    QCOMPARE(request("GET", "/active_id").status, 200);
    world->initializer->initUi();
    QCOMPARE(request("GET", "/property").status, 200);
    // Without the token nothing is read.
    QNetworkAccessManager client;
    QNetworkReply *reply =
        client.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/property").arg(port))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    reply->deleteLater();
}

// A fresh machine's snapshot holds the factory places of the units it has not been
// taught, some beyond the simulated travel; posted back as it was read, it is taken and
// changes nothing, so a backup can be restored.
void TstPropertyValues::answeredSnapshotIsTakenBack()
{
    const Answer read = request("GET", "/property");
    QCOMPARE(read.status, 200);
    QJsonObject before = read.json;
    before.remove(QStringLiteral("~"));
    const double xMax = objectRegistry.head->limitsp().x();
    const double yMax = objectRegistry.head->limitsp().y();
    const QJsonArray untaught =
        before.value("D6").toObject().value("Sockets").toArray().at(2).toObject().value("ord").toArray();
    QVERIFY2(untaught.at(0).toDouble() > xMax || untaught.at(1).toDouble() > yMax,
             text(before.value("D6").toObject()).constData());

    const Answer posted = request("POST", "/property", QJsonDocument(read.json).toJson());
    QCOMPARE(posted.status, 200);
    QJsonObject answered = posted.json;
    answered.remove(QStringLiteral("~"));
    COMPARE_SNAPSHOTS(answered, before);
    COMPARE_SNAPSHOTS(snapshot(), before);
}

// Only what a body changes meets the travel: a new Z of a taught socket is taken, a
// moved place of an untaught unit is still refused.
void TstPropertyValues::changedPlacesAreChecked()
{
    const QJsonObject before = snapshot();
    Socket *socket = deviceList.at(0)->socketList().at(1);
    const double z = socket->ordZ();
    QJsonObject body = withValue(before, QStringLiteral("D0.Sockets.1.ord.2"), z + 1.5);
    QCOMPARE(request("POST", "/property", text(body)).status, 200);
    QCOMPARE(socket->ordZ(), z + 1.5);
    QCOMPARE(request("POST", "/property", text(before)).status, 200);
    QCOMPARE(socket->ordZ(), z);

    const double x = before.value("D6")
                         .toObject()
                         .value("Sockets")
                         .toArray()
                         .at(2)
                         .toObject()
                         .value("ord")
                         .toArray()
                         .at(0)
                         .toDouble();
    body = withValue(before, QStringLiteral("D6.Sockets.2.ord.0"), x + 1);
    const Answer refused = request("POST", "/property", text(body));
    QCOMPARE(refused.status, 400);
    QCOMPARE(refused.json.value("error").toString(), QStringLiteral("bad position (D6.Sockets.2.ord)"));
    COMPARE_SNAPSHOTS(snapshot(), before);
}

void TstPropertyValues::valueOutOfItsRangeAppliesNothing_data()
{
    // The simulated travel: X -28.3325 to 835.5 mm, Y -52.2913 to 447.7 mm, Z -0.025 to
    // 31.3325 mm.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("error");
    const QString count = QStringLiteral(": 0 to 2147483647");
    QTest::newRow("socket Z far below")
        << "D6.Sockets.2.ord.2" << QByteArray("-100000") << "bad position (D6.Sockets.2.ord)";
    QTest::newRow("socket Z just above")
        << "D0.Sockets.0.ord.2" << QByteArray("31.34") << "bad position (D0.Sockets.0.ord)";
    QTest::newRow("cell Z 1e9") << "TrayA.Cell0.ord.2" << QByteArray("1e9")
                                << "bad position (TrayA.Cell0.ord)";
    QTest::newRow("cell Z -1") << "TubeIn.Cell0.ord.2" << QByteArray("-1")
                               << "bad position (TubeIn.Cell0.ord)";
    QTest::newRow("cell X a text") << "TrayM.Cell1.ord.0" << QByteArray("\"5\"")
                                   << "bad position (TrayM.Cell1.ord)";
    QTest::newRow("place not a list")
        << "ReelOut.Cell0.ord" << QByteArray("5") << "bad position (ReelOut.Cell0.ord)";
    QTest::newRow("place of two") << "TrayM.CellUL.ord" << QByteArray("[1,2]") << "bad position (TrayM.CellUL.ord)";
    QTest::newRow("reference of three")
        << "head.RefOrd" << QByteArray("[1,2,3]") << "bad position (head.RefOrd)";
    // The loaders skip a value of another shape without a word: the corner stays untaught.
    QTest::newRow("corner a text") << "TrayM.CellUL" << QByteArray("\"text\"")
                                   << "bad shape (TrayM.CellUL): an object";
    QTest::newRow("corner a list") << "TrayM.CellUL" << QByteArray("[1,2,3]")
                                   << "bad shape (TrayM.CellUL): an object";
    QTest::newRow("corner a list far away") << "TrayM.CellUL" << QByteArray("[9999999,0,0]")
                                            << "bad shape (TrayM.CellUL): an object";
    QTest::newRow("pocket map an object") << "TrayA.cells" << QByteArray(R"({"0":1})")
                                          << "bad shape (TrayA.cells): an array";
    QTest::newRow("head reference") << "head.RefOrd.1" << QByteArray("-1e9") << "bad position (head.RefOrd)";
    QTest::newRow("nozzle offset") << "head.Nozzle0Off.0" << QByteArray("1e9")
                                   << "bad position (head.Nozzle0Off)";
    QTest::newRow("capability mark") << "dataCpkModel.ord.0" << QByteArray("1e9")
                                     << "bad position (dataCpkModel.ord)";
    QTest::newRow("nozzle X") << "Nozzle2.ordX" << QByteArray("1e9")
                              << "bad position (Nozzle2.ordX): -28.3325 to 835.5";
    QTest::newRow("pick angle 1e9") << "TrayM.pickAngle" << QByteArray("1e9")
                                    << "bad angle (TrayM.pickAngle): -360 to 360";
    QTest::newRow("place angle past a turn")
        << "TubeOut.placeAngle" << QByteArray("-360.5") << "bad angle (TubeOut.placeAngle): -360 to 360";
    QTest::newRow("angle a text") << "pin3D.pickAngle" << QByteArray("\"90\"")
                                  << "bad angle (pin3D.pickAngle): -360 to 360";
    QTest::newRow("scale -1e9") << "imageVision.snrs.3.ppmm" << QByteArray("-1e9")
                                << "bad scale (imageVision.snrs.3.ppmm): above 0, up to 10000";
    QTest::newRow("scale 0") << "imageVision.snrs.0.ppmm" << QByteArray("0")
                             << "bad scale (imageVision.snrs.0.ppmm): above 0, up to 10000";
    QTest::newRow("exposure -1e9") << "imageVision.snrs.1.exTime" << QByteArray("-1e9")
                                   << "bad exposure (imageVision.snrs.1.exTime): above 0, up to 1000000";
    QTest::newRow("template size 0.5") << "imageVision.snrs.2.size.0" << QByteArray("0.5")
                                       << "bad size (imageVision.snrs.2.size): 1 to 1024";
    QTest::newRow("search window 1e9") << "imageVision.snrs.2.outer.1" << QByteArray("1e9")
                                       << "bad size (imageVision.snrs.2.outer): 1 to 1024";
    QTest::newRow("tray direction -1e9")
        << "TrayNG.Dir" << QByteArray("-1e9") << "bad direction (TrayNG.Dir): 0 to 7";
    QTest::newRow("tray direction 8")
        << "TrayA.Dir" << QByteArray("8") << "bad direction (TrayA.Dir): 0 to 7";
    QTest::newRow("tray rows 0") << "TrayM.RowsAndColumns.0" << QByteArray("0")
                                 << "bad size (TrayM.RowsAndColumns): 1 to 200";
    QTest::newRow("pocket payload -3")
        << "TrayA.cells.0" << QByteArray("-3") << "bad part (TrayA.cells.0): -2 to 2147483647";
    QTest::newRow("nozzle payload 0.5")
        << "Nozzle1.payloadId" << QByteArray("0.5") << "bad part (Nozzle1.payloadId): -2 to 2147483647";
    QTest::newRow("nozzle mileage -1")
        << "Nozzle3.mileageZ" << QByteArray("-1") << "bad mileage (Nozzle3.mileageZ): 0 to 1000000000000000";
    QTest::newRow("head mileage -1e9")
        << "head.mileageY" << QByteArray("-1e9") << "bad mileage (head.mileageY): 0 to 1000000000000000";
    QTest::newRow("unit status") << "D3.deviceStatus" << QByteArray("9")
                                 << "bad status (D3.deviceStatus): 0 to 4";
    QTest::newRow("socket pass -1") << "D1.Sockets.0.pass" << QByteArray("-1")
                                    << "bad count (D1.Sockets.0.pass)" + count;
    QTest::newRow("reel capacity 1e9")
        << "ReelIn1.ioCap" << QByteArray("1e9") << "bad capacity (ReelIn1.ioCap): 0 to 10000";
    QTest::newRow("reel count 0.5") << "ReelIn2.reels.0.count" << QByteArray("0.5")
                                    << "bad count (ReelIn2.reels.0.count): 0 to 10000";
    QTest::newRow("tube mouths 0") << "TubeIn.cellNo" << QByteArray("0")
                                   << "bad count (TubeIn.cellNo): 1 to 8";
    QTest::newRow("tube count -1") << "TubeOut.tubes.0.count" << QByteArray("-1")
                                   << "bad count (TubeOut.tubes.0.count): 0 to 10000";
    QTest::newRow("unit switch a number")
        << "D2.isUsed" << QByteArray("1") << "bad switch (D2.isUsed): true or false";
    QTest::newRow("pocket switch a text") << "TrayA.CellUL.isUsed" << QByteArray("\"yes\"")
                                          << "bad switch (TrayA.CellUL.isUsed): true or false";
    QTest::newRow("job counting rule a text")
        << "job.is_total" << QByteArray("\"yes\"") << "bad switch (job.is_total): true or false";
    QTest::newRow("job name a number") << "job.name" << QByteArray("0") << "bad name (job.name): a text";
    QTest::newRow("job quantity -5") << "job.qty" << QByteArray("-5") << "bad count (job.qty)" + count;
    QTest::newRow("session start -1")
        << "session.start_at" << QByteArray("-1") << "bad time (session.start_at)" + count;
    QTest::newRow("next parcel -5") << "dataParcelsModel.nextId" << QByteArray("-5")
                                    << "bad part (dataParcelsModel.nextId): 1 to 2147483646";
    QTest::newRow("option out of range")
        << "option.cvThreshold" << QByteArray("2") << "bad cvThreshold (2): 0 to 1";
    QTest::newRow("option host with a header")
        << "option.progHost" << QByteArray(R"("127.0.0.1\nX-Evil: 1")")
        << R"(bad progHost (127.0.0.1\nX-Evil: 1): a host name or address)";
}

void TstPropertyValues::valueOutOfItsRangeAppliesNothing()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, value);
    QFETCH(QString, error);
    const QJsonObject before = snapshot();
    QVERIFY(!before.isEmpty());
    // The whole snapshot with one value out of range, and a valid change beside it.
    const int speed = before.value("option").toObject().value("speed").toInt();
    QJsonObject body = withValue(before, QStringLiteral("option.speed"), (speed + 1) % 4);
    body = withValue(body, path, parsed(value));
    const Answer answer = request("POST", "/property", text(body));
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json.value("error").toString(), error);
    COMPARE_SNAPSHOTS(snapshot(), before);
}

void TstPropertyValues::partWithoutParcelAppliesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    const HeldParts &parts = heldParts();
    const QJsonObject before = snapshot();
    // Each body also carries a valid change, which must not be applied either.
    const int speed = before.value("option").toObject().value("speed").toInt();
    const QJsonObject base = withValue(before, QStringLiteral("option.speed"), (speed + 1) % 4);
    const auto row = [&base](const char *name, const QString &path, const QJsonValue &value,
                             const QString &error) {
        QTest::newRow(name) << text(withValue(base, path, value)) << error;
    };
    const QString stray = QStringLiteral("bad part (%1): 777777 names no parcel");
    row("nozzle holding a part", "Nozzle0.payloadId", 777777, stray.arg("Nozzle0.payloadId"));
    row("free nozzle", "Nozzle2.payloadId", 777777, stray.arg("Nozzle2.payloadId"));
    row("socket", "D0.Sockets.1.payloadId", 777777, stray.arg("D0.Sockets.1.payloadId"));
    row("socket holding a part", "D0.Sockets.0.payloadId", 777777, stray.arg("D0.Sockets.0.payloadId"));
    const QString otherPocket = parts.pocketPath == QLatin1String("TrayA.cells.1")
                                    ? QStringLiteral("TrayA.cells.2")
                                    : "TrayA.cells.1";
    row("tray cell", otherPocket, 777777, stray.arg(otherPocket));
    row("tray cell holding a part", parts.pocketPath, 777777, stray.arg(parts.pocketPath));
    const int next = before.value("dataParcelsModel").toObject().value("nextId").toInt();
    row("id not handed out yet", "Nozzle1.payloadId", next,
        QStringLiteral("bad part (Nozzle1.payloadId): %1 names no parcel").arg(next));

    const int nozzleRecord = parts.recordIndex(parts.nozzle);
    const QString renumbered = QStringLiteral("dataParcelsModel.parcels.%1.parcel_id").arg(nozzleRecord);
    row("renumbered parcel held on a nozzle", renumbered, 888888,
        QStringLiteral("bad part (%1): %2 held at Nozzle0.payloadId would have no parcel")
            .arg(renumbered)
            .arg(parts.nozzle));
    QJsonArray dropped = parcelsOf(base);
    dropped.removeAt(parts.recordIndex(parts.socket));
    QTest::newRow("parcels without a socket's part")
        << text(withParcels(base, dropped))
        << QStringLiteral("bad part (dataParcelsModel.parcels): %1 held at D0.Sockets.0.payloadId would have "
                          "no parcel")
               .arg(parts.socket);
    dropped = parcelsOf(base);
    dropped.removeAt(parts.recordIndex(parts.pocket));
    QTest::newRow("parcels without a pocket's part")
        << text(withParcels(base, dropped))
        << QStringLiteral("bad part (dataParcelsModel.parcels): %1 held at %2 would have no parcel")
               .arg(parts.pocket)
               .arg(parts.pocketPath);
    // The holders are not in the body: their parts are looked up all the same.
    QTest::newRow("parcels section alone, empty")
        << QByteArray(R"({"dataParcelsModel":{"parcels":[]}})")
        << QStringLiteral("bad part (dataParcelsModel.parcels): %1 held at D0.Sockets.0.payloadId would have "
                          "no parcel")
               .arg(parts.socket);
    QTest::newRow("parcels not a list")
        << QByteArray(R"({"dataParcelsModel":{"parcels":{}}})")
        << QStringLiteral("bad shape (dataParcelsModel.parcels): an array");
}

// A part id that names no record would leave its holder free, the part it holds
// forgotten: refused naming the key, nothing applied, the snapshot file as it was.
void TstPropertyValues::partWithoutParcelAppliesNothing()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const HeldParts &parts = heldParts();
    QCOMPARE(parts.takenBack, 200);
    QVERIFY(!parts.pocketPath.isEmpty());
    const QJsonObject before = snapshot();
    const QJsonObject file = storedFile(world->snapshotPath());
    QVERIFY(!file.isEmpty());
    const Answer answer = request("POST", "/property", body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.json.value("error").toString(), error);
    COMPARE_SNAPSHOTS(snapshot(), before);
    QCOMPARE(nozzleList.at(0)->payloadId(), parts.nozzle);
    QCOMPARE(deviceList.at(0)->socketList().at(0)->payloadId(), parts.socket);
    QVERIFY(objectRegistry.dataParcelsModel->contains(parts.nozzle));
    const QJsonObject after = storedFile(world->snapshotPath());
    COMPARE_SNAPSHOTS(after, file);
}

void TstPropertyValues::partIdsThatNameNoRecordPass_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("brought");
    const HeldParts &parts = heldParts();
    QTest::newRow("nozzle freed") << "Nozzle0.payloadId" << -2 << false;
    QTest::newRow("nozzle unavailable") << "Nozzle0.payloadId" << -1 << false;
    QTest::newRow("part without record on a nozzle") << "Nozzle0.payloadId" << 0 << false;
    QTest::newRow("socket freed") << "D0.Sockets.0.payloadId" << -2 << false;
    QTest::newRow("part without record in a socket") << "D0.Sockets.1.payloadId" << 0 << false;
    // A free pocket: a recorded part's pocket keeps it until a move, a release or a reset.
    QTest::newRow("unpicked pocket") << parts.freePocketPath << 0 << false;
    QTest::newRow("record no holder carries") << "Nozzle1.payloadId" << parts.loose << false;
    // value: how far beyond the next id the record lies.
    QTest::newRow("record the same body brings") << "Nozzle3.payloadId" << 5 << true;
}

// -2, -1 and 0 name no record and pass, as does the id of a record the machine holds or
// of one the same body brings; then the snapshot answered before is taken back whole.
void TstPropertyValues::partIdsThatNameNoRecordPass()
{
    QFETCH(QString, path);
    QFETCH(int, value);
    QFETCH(bool, brought);
    QVERIFY(!path.isEmpty());
    QCOMPARE(heldParts().takenBack, 200);
    const QJsonObject before = snapshot();
    const int nextId = before.value("dataParcelsModel").toObject().value("nextId").toInt();
    QJsonObject body = before;
    if (brought) {
        value += nextId;
        QJsonArray parcels = parcelsOf(before);
        parcels.append(QJsonObject{{"parcel_id", value}, {"dirty", true}});
        body = withValue(withParcels(before, parcels), QStringLiteral("dataParcelsModel.nextId"), value + 1);
    }
    body = withValue(body, path, value);
    Answer answer = request("POST", "/property", text(body));
    QCOMPARE(answer.status, 200);
    QCOMPARE(valueAt(answer.json, path), QJsonValue(value));
    QCOMPARE(valueAt(storedFile(world->snapshotPath()), path), QJsonValue(value));
    if (value > 0)
        QVERIFY(objectRegistry.dataParcelsModel->contains(value));

    answer = request("POST", "/property", text(before));
    QCOMPARE(answer.status, 200);
    // Ids never go back.
    const QJsonObject restored = withValue(snapshot(), QStringLiteral("dataParcelsModel.nextId"), nextId);
    COMPARE_SNAPSHOTS(restored, before);
}

QTEST_MAIN(TstPropertyValues)
#include "tst_property_values.moc"
