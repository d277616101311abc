/*
 * Exercises the image routes over HTTP: choosing the scene, setting the template window and
 * teaching a template. Each test builds its own hub and remote world, sends requests, then
 * compares the JSON replies with the state read straight from the hub. Size and template are held
 * per scene, so the scene chosen beforehand decides what a request reads or changes.
 */
#include "RemoteWorld.h"

#include "vision/XImage.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

// Text that does not parse gives an empty object, so a slip in an expected literal shows up as a
// comparison with {}.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Refusals are compared as whole JSON, so both the entries and their order must match what the
// route sends.
const QJsonArray validPayloads{QJsonObject{{"id", 4}}, QJsonObject{{"snr", "SNR_FOOTPRINT"}}};

// Gives a null image when the prefix is missing or the data is no PNG; its size is 0 by 0, so the
// caller's size check fails.
QImage fromDataUrl(const QString &url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
}

// The remote interface and a vision hub without cameras on this (the user-interface)
// thread, where the scene records belong.
struct VisionRemote {
    // The body runs after both members are built, so the registry gets a finished hub, and each
    // new instance replaces the hub registered before it.
    VisionRemote() : world(QByteArray(), RemoteWorld::WithDaemon) { objectRegistry.imageVision = &hub; }
    RemoteWorld world;
    XImage hub;
};

} // namespace

class TstDaemonVision : public QObject {
    Q_OBJECT

private slots:
    void chooseScene_data();
    void chooseScene();
    void templateSize();
    void trainAndFetchTemplate();
};

// Refused rows expect 3, the scene set before the request: a refusal must leave the choice alone.
void TstDaemonVision::chooseScene_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: 200 with the scene
    QTest::addColumn<int>("scene");     // the current scene afterwards
    QTest::newRow("by name") << "snr=SNR_FOOTPRINT" << 200 << "" << 4;
    QTest::newRow("by number") << "id=4" << 200 << "" << 4;
    QTest::newRow("last scene") << "id=16" << 200 << "" << 16;
    QTest::newRow("name wins over number") << "snr=SNR_RING&id=4" << 200 << "" << 2;
    // Text that is no number counts as 0, which is a scene in range, so this is accepted.
    QTest::newRow("number that is no number") << "id=abc" << 200 << "" << 0;
    // A name that matches no scene is reported as -1.
    QTest::newRow("name in lower case") << "snr=footprint" << 400 << "bad id (-1)" << 3;
    QTest::newRow("scoped name") << "snr=Snrr::SNR_RING" << 400 << "bad id (-1)" << 3;
    // The end marker is a known name, so it resolves to 17 and fails the range check just as id=17
    // does; 16 is the last scene.
    QTest::newRow("end marker") << "snr=SNR_LAST" << 400 << "bad id (17)" << 3;
    QTest::newRow("past the end") << "id=17" << 400 << "bad id (17)" << 3;
    QTest::newRow("negative") << "id=-2" << 400 << "bad id (-2)" << 3;
    QTest::newRow("neither") << "scene=4" << 400 << "no snr and id" << 3;
}

void TstDaemonVision::chooseScene()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(int, scene);
    VisionRemote remote;
    // No accepted row ends on this scene, so a request that did nothing could not pass.
    remote.hub.setSnrName(Snrr::SNR_SOCKETCELL);
    const HttpAnswer reply = remote.world.http("POST", "/image/snr?" + query, "");
    QCOMPARE(reply.status, status);
    if (error.isEmpty())
        QCOMPARE(reply.json(), QJsonObject({{"snr", scene}}));
    else
        QCOMPARE(reply.json(), QJsonObject({{"error", error}, {"valid_payloads", validPayloads}}));
    QCOMPARE(int(remote.hub.snrName()), scene);
    QCOMPARE(remote.world.http("GET", "/image/snr").json(), QJsonObject({{"snr", scene}}));
}

void TstDaemonVision::templateSize()
{
    VisionRemote remote;
    RemoteWorld &world = remote.world;
    QCOMPARE(world.http("GET", "/image/templ/size").json(), obj(R"({"width":10,"height":10})"));
    HttpAnswer reply = world.http("POST", "/image/templ/size?width=120", "");
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.json(), obj(R"({"error":"no height"})"));
    reply = world.http("POST", "/image/templ/size?height=80", "");
    QCOMPARE(reply.json(), obj(R"({"error":"no width"})"));
    // A request with only one side must not store that side.
    QCOMPARE(remote.hub.outer(), QSizeF(10, 10));

    // Attached after the refused requests, so it counts only changes made by complete ones.
    QSignalSpy changed(&remote.hub, &XImage::outerChanged);
    reply = world.http("POST", "/image/templ/size?width=120&height=80", "");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json(), obj(R"({"width":120,"height":80})"));
    QCOMPARE(world.http("GET", "/image/templ/size").json(), obj(R"({"width":120,"height":80})"));
    QCOMPARE(world.log.count("newOuter size (120, 80)", QtInfoMsg), 1);
    // The same size again changes nothing.
    world.http("POST", "/image/templ/size?width=120&height=80", "");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(world.http("POST", "/image/templ/size?width=1024&height=1", "").json(),
             obj(R"({"width":1024,"height":1})"));
    // The size belongs to the scene that is current.
    remote.hub.setSnrName(Snrr::SNR_RING);
    // The 1024 by 1 window stays with the earlier scene; this one still has its initial size.
    QCOMPARE(world.http("GET", "/image/templ/size").json(), obj(R"({"width":10,"height":10})"));
}

void TstDaemonVision::trainAndFetchTemplate()
{
    VisionRemote remote;
    RemoteWorld &world = remote.world;
    remote.hub.setSnrName(Snrr::SNR_FOOTPRINT);
    // No template yet: an empty image, an empty Base64 part.
    QCOMPARE(world.http("GET", "/image/templ").json(), obj(R"({"templ":"data:image/png;base64,"})"));

    // 44 pixels a millimetre over the 2 by 1 mm window of the scene.
    remote.hub.setPpmm(44);
    world.http("POST", "/image/templ/size?width=2&height=1", "");
    const HttpAnswer trained = world.http("POST", "/image/templ/train", "");
    QCOMPARE(trained.status, 200);
    const QImage image = fromDataUrl(trained.json().value("templ").toString());
    // 2 mm by 44 is 88 pixels wide, 1 mm by 44 is 44 high.
    QCOMPARE(image.size(), QSize(88, 44));
    QCOMPARE(remote.hub.templ().size(), QSize(88, 44));
    // The on-the-fly scenes learn the footprint's template with it.
    QCOMPARE(remote.hub.snr(Snrr::SNR_ONTHEFLY)->templ().size(), QSize(88, 44));
    QCOMPARE(world.http("GET", "/image/templ").json(), trained.json());

    // A CPK mark over the blank frame of a hub without cameras teaches nothing, and says so.
    remote.hub.setSnrName(Snrr::SNR_CPKMARK);
    // Read after the scene change, so this is the CPK mark scene's own template, to be compared
    // once teaching is refused.
    const QJsonObject kept = world.http("GET", "/image/templ").json();
    const HttpAnswer refused = world.http("POST", "/image/templ/train", "");
    QCOMPARE(refused.status, 409);
    QVERIFY2(refused.json().value("error").toString().startsWith("The CPK mark was not taught"),
             refused.body.constData());
    QCOMPARE(world.http("GET", "/image/templ").json(), kept);
}

QTEST_MAIN(TstDaemonVision)
#include "tst_daemon_vision.moc"
