// The snapshot route on the whole simulated machine, with the token set: the snapshot
// the machine answers is taken back unchanged, and a body with one value out of its own
// range is refused naming that value, with nothing of it applied.
#include "MachineWorld.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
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

} // namespace

class TstPropertyValues : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void answeredSnapshotIsTakenBack();
    void changedPlacesAreChecked();
    void valueOutOfItsRangeAppliesNothing_data();
    void valueOutOfItsRangeAppliesNothing();

private:
    std::unique_ptr<MachineWorld> world;
};

void TstPropertyValues::initTestCase()
{
    world = std::make_unique<MachineWorld>(QString(), "remote_token=" + token + "\n");
    // Started as the program starts on a fresh installation: no snapshot to load.
    QVERIFY(!QFile::exists(world->snapshotPath()));
    world->initializer->initUi();
    QTRY_VERIFY_WITH_TIMEOUT(world->graph->daemon()->serverPort() > 0, 10000);
    port = world->graph->daemon()->serverPort();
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
    QTest::newRow("pocket payload -3") << "TrayA.cells.0" << QByteArray("-3")
                                    << "bad part (TrayA.cells.0): -2 to 2147483647";
    QTest::newRow("nozzle payload 0.5") << "Nozzle1.payloadId" << QByteArray("0.5")
                                     << "bad part (Nozzle1.payloadId): -2 to 2147483647";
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

QTEST_MAIN(TstPropertyValues)
#include "tst_property_values.moc"
