// The QML engine as the program sets it up over the simulated machine: the singletons
// and types the interface sees, "ENV", the image provider, the translator, the edge
// that keeps machine failures out of the engine, and the main window's start and close.
#include "QmlWorld.h"
#include "XLogCapture.h"

#include "app/HubImageProvider.h"
#include "card/Shim.h"
#include "core/XRay.h"
#include "driver/Adlink.h"
#include "records/DataParcelsModel.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <QFile>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

// Snippets of QML are compiled against one engine in a shared QmlWorld, and what they saw or did
// is read back as properties and compared with the C++ objects in objectRegistry and
// world->machine. initTestCase builds that world, and Qt Test then runs the slots in the order
// declared here, so state left by one slot is met by the next. That order matters at the end:
// mainWindowStartsAndCloses shuts the machine down and has to stay last. The translator slot
// stands apart and works on local translators through QmlShell's static functions.
class TstQmlEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void singletonsResolveInTheirOrder();
    void elementTypesAreCreated();
    void imageProviderIsTheHubsForwarder();
    void failingInvokableFromQmlGoesToXRay();
    void translator_data();
    void translator();
    void mainWindowStartsAndCloses();

private:
    // Returns null when the snippet does not compile or its root cannot be made. The caller owns
    // the object, and it must go before the world whose engine it lives in.
    std::unique_ptr<QObject> create(const QByteArray &qml, QString *error = nullptr);
    // Null until initTestCase fills it; create() dereferences it unchecked.
    std::unique_ptr<QmlWorld> world;
};

std::unique_ptr<QObject> TstQmlEngine::create(const QByteArray &qml, QString *error)
{
    QQmlComponent component(&world->engine());
    // The bytes given are what is compiled. The URL only serves as the base for relative names and
    // as the file name in error messages.
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt/qml/tovra/content/Test.qml")));
    std::unique_ptr<QObject> object(component.create());
    // Written on success too, so a string reused for a second snippet does not keep the first
    // one's text. It has to be read here, as the component ends with this function.
    if (error)
        *error = component.errorString();
    return object;
}

void TstQmlEngine::initTestCase()
{
    // Cleared before the engine exists, so that a value from the developer's shell cannot upset
    // the check that ENV.TOVRA_NYMRA is undefined.
    qunsetenv("TOVRA_NYMRA");
    world = std::make_unique<QmlWorld>();
}

void TstQmlEngine::singletonsResolveInTheirOrder()
{
    // The contract the QML files are written against.
    const QStringList expected = {
        "UiActiveObject", "UiUsers",       "UiHead",        "UiNozzle0",       "UiNozzle1",       "UiNozzle2",
        "UiNozzle3",      "UiXRay",        "UiAdlink",        "UiAbout",         "UiMachine",
        "UiAlarm",        "UiDaemon",      "UiEmg",           "UiDoor",          "UiConfig",
        "UiOption",       "UiImageVision", "UiLightingUpper", "UiLightingLower", "UiDevice0",
        "UiDevice1",      "UiDevice2",     "UiDevice3",       "UiDevice4",       "UiDevice5",
        "UiDevice6",      "UiDevice7",     "UiClamp0",        "UiClamp1",        "UiClamp2",
        "UiClamp3",       "UiClamp4",      "UiClamp5",        "UiClamp6",        "UiClamp7",
        "UiReelIn1",      "UiReelIn2",     "UiReelOut",       "UiTubeIn",        "UiTubeOut",
        "UiTrayA",        "UiTrayM",       "UiTrayNg",        "UiPin3D",         "UiProject",
        "UiSession",      "UiJob",         "UiInitializer",   "UiConv",          "UiDataCpkModel",
        "UiDataParcelsModel"};
    // Compares order as well as content; the fixed positions used below (0, 1, 48, 50, 51) rely on
    // it.
    QCOMPARE(QmlShell::singletonNames(), expected);

    QByteArray qml = "import QtQml\nimport tovra\nQtObject {\n"
                     "  property var all: [";
    // The comma after the last name adds no element in a JavaScript array literal, so 52 names
    // give a list of 52.
    for (const QString &name : expected)
        qml += name.toLatin1() + ", ";
    qml += "]\n"
           "  property string device7: UiDevice7.ioTag\n"
           "  property string trayNg: UiTrayNg.ioTag\n"
           "  property string clamp7: UiClamp7.clampTag\n"
           "  property string home: ENV.HOME\n"
           "  property bool nymraUnset: ENV.TOVRA_NYMRA === undefined\n"
           "  property int idle: ActiveObject.ACT_IDLE\n"
           "  property int halt: Exx.EX_USER_HALT\n"
           "}\n";
    QString error;
    const std::unique_ptr<QObject> object = create(qml, &error);
    QVERIFY2(object, qPrintable(error));
    const QVariantList all = object->property("all").toList();
    // An unknown name does not stop the object from being created: the binding throws a
    // ReferenceError and "all" stays undefined, which shows up here as an empty list.
    QCOMPARE(all.size(), expected.size());
    // A singleton that resolves to null still takes its place in the array, so the size alone
    // would not reveal it.
    for (int i = 0; i < all.size(); ++i)
        QVERIFY2(all.at(i).value<QObject *>(), qPrintable(expected.at(i)));
    // Identity, not likeness: QML has to act on the very instances that the C++ side holds.
    QCOMPARE(all.at(0).value<QObject *>(), objectRegistry.activeObject);
    QCOMPARE(all.at(1).value<QObject *>(), objectRegistry.users);
    QCOMPARE(all.at(48).value<QObject *>(), world->machine->initializer);
    QCOMPARE(all.at(50).value<QObject *>(), objectRegistry.dataCpkModel);
    QCOMPARE(all.at(51).value<QObject *>(), objectRegistry.dataParcelsModel);
    QCOMPARE(object->property("device7").toString(), QStringLiteral("D7"));
    QCOMPARE(object->property("trayNg").toString(), QStringLiteral("TrayNG"));
    QCOMPARE(object->property("clamp7").toString(), QStringLiteral("Clamp7"));
    QCOMPARE(object->property("home").toString(), qEnvironmentVariable("HOME"));
    // Without this, an unset HOME would pass the comparison above as two empty strings.
    QVERIFY(!object->property("home").toString().isEmpty());
    // Decided inside QML with ===, which tells an unset variable from one set to an empty string.
    QVERIFY(object->property("nymraUnset").toBool());
    // Plain numbers instead of the enumerators, so that renumbering either enum in C++ is noticed
    // here.
    QCOMPARE(object->property("idle").toInt(), 0);
    QCOMPARE(object->property("halt").toInt(), 35);
}

void TstQmlEngine::elementTypesAreCreated()
{
    // Nymra is left out: it serves on the fixed simulator port (its own test makes it).
    QString error;
    // One document holds all the types, so a single unknown type or property fails the whole
    // compile and the error text names it. The call on "dump" runs as a binding while the object
    // is being created.
    const std::unique_ptr<QObject> object = create("import QtQml\nimport tovra\nQtObject {\n"
                                                   "  property var ups: Ups {}\n"
                                                   "  property var zeziz: Zeziz {}\n"
                                                   "  property var counter: DevCounter {}\n"
                                                   "  property var parcel: Parcel {}\n"
                                                   "  property var dump: QMLDebugger {}\n"
                                                   "  property var audit: AutoAuditOption { allowedDiffX: 0.5 }\n"
                                                   "  property var selfTest: AutoTestOption {}\n"
                                                   "  property string none: dump.properties(null)\n"
                                                   "  property var view: ImageView { triggerIndex: 2 }\n"
                                                   "  property var templ: TemplView {}\n"
                                                   "  property var proc: ImageProc {}\n"
                                                   // Known, not made: a map takes 585 MB.
                                                   "  property Component mapper: Component { Mapper {} }\n"
                                                   "}\n",
                                                   &error);
    QVERIFY2(object, qPrintable(error));
    // "mapper" holds the Component itself, which is a QObject as well, so the same cast serves for
    // it.
    for (const char *name : {"ups", "zeziz", "counter", "parcel", "dump", "audit", "selfTest", "view", "templ", "proc", "mapper"})
        QVERIFY2(object->property(name).value<QObject *>(), name);
    // Values assigned in the snippet must come back through the C++ property system.
    QCOMPARE(object->property("view").value<QObject *>()->property("triggerIndex").toInt(), 2);
    QCOMPARE(object->property("audit").value<QObject *>()->property("allowedDiffX").toDouble(), 0.5);
    QCOMPARE(object->property("none").toString(), QStringLiteral("empty"));

    // The machine's own objects are made once, by the program.
    const std::unique_ptr<QObject> head =
        create("import QtQml\nimport tovra\nQtObject { property var h: Head {} }\n", &error);
    QVERIFY(!head);
    // A misspelt type would give null as well; the message tells this refusal from that case.
    QVERIFY2(error.contains(QStringLiteral("No No No.")), qPrintable(error));
}

void TstQmlEngine::imageProviderIsTheHubsForwarder()
{
    // The engine owns the provider, so it is not deleted here. An unknown id gives null, which the
    // cast passes on to the check.
    auto *provider = dynamic_cast<HubImageProvider *>(world->engine().imageProvider(QStringLiteral("x")));
    QVERIFY(provider);
    auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision);
    // Qt Quick picks the request function to call by this type, so the forwarder has to report the
    // same one as the hub.
    QCOMPARE(provider->imageType(), hub->imageType());
    QSize size;
    // Only the dimensions are compared, not the pixels.
    QCOMPARE(provider->requestPixmap(QStringLiteral("1"), &size, QSize()).size(),
             hub->requestPixmap(QStringLiteral("1"), &size, QSize()).size());

    // An image element asks for it through the engine without harm.
    QString error;
    const std::unique_ptr<QObject> image =
        create("import QtQuick\nImage { source: \"image://x/1\"; cache: false }\n", &error);
    QVERIFY2(image, qPrintable(error));
    // Ready (1) and Error (3) both end the wait: the request has to finish, not to yield a
    // picture.
    QTRY_VERIFY(image->property("status").toInt() != 2); // not Loading
}

void TstQmlEngine::failingInvokableFromQmlGoesToXRay()
{
    // The card refuses every output switch: the driver throws.
    QVERIFY(shimTest::failEntry("APS_write_d_channel_output", -1));
    auto *xray = objectRegistry.xray;
    // Earlier slots may have left rows behind, so the count is checked as a difference.
    const int before = xray->rowCount();
    QSignalSpy found(xray, &XRay::errorFound);

    QString error;
    // "after" and "result" start at values the handler must overwrite. If a failure escaped into
    // the script as an exception, the handler would stop there, leaving false and -7.
    const std::unique_ptr<QObject> object =
        create("import QtQml\nimport tovra\nQtObject {\n"
               "  property bool after: false\n"
               "  property int result: -7\n"
               "  Component.onCompleted: {\n"
               "    UiAdlink.setDoUi(Qt.point(0, 3), true)\n"
               // One of the two switches is refused, whichever state the clamp is in.
               "    result = UiClamp0.switchOn() + UiClamp0.switchOff()\n"
               "    after = true\n"
               "  }\n"
               "}\n",
               &error);
    QVERIFY2(object, qPrintable(error));
    QVERIFY(object->property("after").toBool());
    // One error comes from setDoUi and one from the clamp's refused switch.
    QCOMPARE(found.count(), 2);
    QCOMPARE(found.at(0).at(0).value<Ex>().error(), Exx::EX_ADLINK);
    // The signals are counted at once, while the rows are given time to arrive through the event
    // loop.
    QTRY_COMPARE(xray->rowCount(), before + 2);
    // The result a failed call hands back is the type's default.
    QCOMPARE(object->property("result").toInt(), 0);

    // A C++ caller still gets the record.
    bool thrown = false;
    try {
        objectRegistry.adlink->setDoUi(QPoint(0, 3), true);
    } catch (const Ex &ex) {
        thrown = ex.error() == Exx::EX_ADLINK;
    }
    QVERIFY(thrown);
    // Still 2: a failure thrown to a C++ caller is not announced through errorFound as well.
    QCOMPARE(found.count(), 2);
    shimTest::clearFailures();
}

void TstQmlEngine::translator_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<bool>("inWorkingFolder");
    // The exact log lines in order, which also fixes the search order: for each language the
    // built-in resource first, then the working folder.
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("helloWorld");
    // The locale of the dates, and Qt's own "Cancel" as Qt's translation loaded beside.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("qtCancel");
    const QString chinese = QStringLiteral("你好，世界");
    const QString cancel = QStringLiteral("取消");
    QTest::newRow("zh_CN") << "zh_CN" << QStringList() << false
                           << QStringList{"Loaded translator: :/i18n/tovra_zh_CN",
                                          "not found: i18n/tovra_zh_CN"}
                           << chinese << "zh_CN" << cancel;
    // Nothing is loaded here, so the source text stands and Qt's own translation is expected to
    // stay out too.
    QTest::newRow("en_US") << "en_US" << QStringList() << false
                           << QStringList{"not found: :/i18n/tovra_en_US", "not found: i18n/tovra_en_US"}
                           << "Hello World" << "en_US" << QString();
    // The list's en-US is looked up as en_US and has no file, so the search moves on to zh-CN.
    // That language is listed twice but tried once: four lines are logged, not six.
    QTest::newRow("system en-US zh-CN")
        << "system" << QStringList{"en-US", "zh-CN", "zh-CN"} << false
        << QStringList{"not found: :/i18n/tovra_en_US", "not found: i18n/tovra_en_US",
                       "Loaded translator: :/i18n/tovra_zh_CN", "not found: i18n/tovra_zh_CN"}
        << chinese << "zh_CN" << cancel;
    QTest::newRow("working folder wins")
        << "zh_CN" << QStringList() << true
        << QStringList{"Loaded translator: :/i18n/tovra_zh_CN", "Loaded translator: i18n/tovra_zh_CN"}
        << chinese << "zh_CN" << cancel;
}

void TstQmlEngine::translator()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, system);
    QFETCH(bool, inWorkingFolder);
    QFETCH(QStringList, logged);
    QFETCH(QString, helloWorld);
    QFETCH(QString, locale);
    QFETCH(QString, qtCancel);

    // An empty folder of its own, so that an i18n folder where the test was started cannot be
    // picked up.
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    if (inWorkingFolder) {
        QDir().mkpath(QStringLiteral("i18n"));
        QVERIFY(QFile::copy(QStringLiteral(":/i18n/tovra_zh_CN.qm"), QStringLiteral("i18n/tovra_zh_CN.qm")));
    }
    QTranslator translator;
    XLogCapture log;
    QmlShell::chooseLanguage(translator, lang, system);
    QDir::setCurrent(previous);

    QStringList lines;
    // The line listing the system languages is left out, as the expected rows do not carry it.
    for (const XLogCapture::Record &record : log.records())
        if (!record.text.startsWith(QLatin1String("system languages")))
            lines << record.text;
    QCOMPARE(lines, logged);
    QCOMPARE(translator.isEmpty(), helloWorld == QLatin1String("Hello World"));
    const QString translated = translator.translate("QObject", "Hello World");
    // translate() gives an empty string when it has no entry; the source text then stands in, as
    // tr() would do.
    QCOMPARE(translated.isEmpty() ? QStringLiteral("Hello World") : translated, helloWorld);
    // Both copies hold the same texts, so only the path shows which one was loaded last.
    if (inWorkingFolder)
        QCOMPARE(translator.filePath(), QStringLiteral("i18n/tovra_zh_CN.qm"));

    // "system" is no locale name, so the locale must follow what was loaded: the third row gives
    // zh_CN.
    QCOMPARE(QmlShell::uiLocale(lang, translator).name(), locale);
    // Qt's translation only beside one of the program's own, from the platform's folder.
    QTranslator qtTranslator;
    QmlShell::loadQtTranslator(qtTranslator, translator);
    QCOMPARE(qtTranslator.isEmpty(), qtCancel.isEmpty());
    QCOMPARE(qtTranslator.translate("QPlatformTheme", "Cancel"), qtCancel);
}

void TstQmlEngine::mainWindowStartsAndCloses()
{
    // Last: the close brings the machine down for good.
    objectRegistry.activeObject->setActiveId(ActiveObject::ACT_INIT);
    // Together with ACT_INIT above, this undoes any earlier start, so the probed and idle states
    // checked below must come from the window's own start.
    objectRegistry.adlink->setProbed(false);
    // The spies are set before the window loads because initialization runs during loading; its
    // signal would be missed afterwards.
    QSignalSpy initEnd(world->machine->initializer, &Initializer::initEnd);
    QSignalSpy uninitEnd(world->machine->initializer, &Initializer::uninitEnd);
    QSignalSpy quit(&world->engine(), &QQmlEngine::quit);
    XLogCapture log;

    QQuickWindow *window = world->loadMainWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("mainWindow"));
    QCOMPARE(window->title(), QStringLiteral("Orvane %1 - Positioning").arg(objectRegistry.about->version()));
    QVERIFY(window->isVisible());
    // initUi ran from the window's completion, and with fast_forward the axes count as
    // homed without a move.
    QCOMPARE(initEnd.count(), 1);
    QCOMPARE(log.count(QStringLiteral("init - ui"), QtInfoMsg), 1);
    QVERIFY(objectRegistry.adlink->probed());
    // The cast gives both sides one type, which QCOMPARE needs.
    QCOMPARE(objectRegistry.activeObject->activeId(), qint32(ActiveObject::ACT_IDLE));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(QFile::exists(QmlWorld::saveScreenshot(window, QStringLiteral("main"))));

    // The close is refused while the machine goes down; once it is closed, the quit's
    // own close goes through and nothing runs twice.
    QFile::remove(world->machine->snapshotPath());
    window->close();
    QVERIFY(window->isVisible());
    QCOMPARE(uninitEnd.count(), 1);
    QVERIFY(objectRegistry.activeObject->isHalting());
    // The quit is waited for, unlike the shutdown above, which is already complete when close()
    // returns.
    QTRY_COMPARE(quit.count(), 1);
    window->close();
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(uninitEnd.count(), 1);
    QCOMPARE(log.count(QStringLiteral("uninit - ui"), QtInfoMsg), 1);
    QFile snapshot(world->machine->snapshotPath());
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(snapshot.readAll()).isObject());
}

QTEST_MAIN(TstQmlEngine)
#include "tst_qmlengine.moc"
