// The SDK camera on our fake SDK: the opening steps in their order, the features from its
// group of config.ini, failures as EX_HUARAY with the SDK's texts, the frames it cuts and
// turns, the numbered frames of an on-the-fly pass, disconnects and lost frames, the
// exposure time, and records the SDK could not have sent.
#include "FakeImv.h"
#include "HeadWorld.h"
#include "VisionWorld.h"
#include "XLogCapture.h"
#include "card/Shim.h"
#include "core/Sys.h"
#include "vision/CameraHuaray.h"
#include "vision/CameraSdk.h"
#include "vision/XImage.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

namespace {

// The ids serve three ends here: the user id a camera is opened by, the name of its group in
// config.ini, and the start of its log lines. They are not ASCII, so wherever bytes are wanted
// they go out as UTF-8.
const QString upperId = QStringLiteral("上相机");
const QString lowerId = QStringLiteral("下相机");

// The frames a camera emits, collected on whatever thread delivers them.
struct FrameSink {
    struct Frame {
        QImage image;
        qint32 nozzle; // -1 for a plain frame
    };
    // Direct connections run the lambdas in the emitting thread, without an event loop on the
    // receiving side, which is why the list needs its mutex. The sink has to outlive the last
    // frame the camera emits.
    void connectTo(Camera &camera)
    {
        QObject::connect(
            &camera, &Camera::newFrame, &camera,
            [this](const QImage &image) {
                add({image, -1});
            },
            Qt::DirectConnection);
        QObject::connect(
            &camera, &Camera::newFrameWithId, &camera,
            [this](const QImage &image, qint32 nozzle) {
                add({image, nozzle});
            },
            Qt::DirectConnection);
    }
    void add(const Frame &frame)
    {
        QMutexLocker lock(&mutex);
        frames << frame;
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(frames.size());
    }
    // Needs at least one frame: last() on an empty list is not defined. The tests wait for count()
    // first.
    Frame last()
    {
        QMutexLocker lock(&mutex);
        return frames.last();
    }
    // Hands over the list and leaves an empty one in a single locked step, so a frame arriving
    // meanwhile lands either in the returned batch or in the next, not in neither.
    QList<Frame> take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(frames, {});
    }
    QMutex mutex;
    QList<Frame> frames;
};

// One SDK camera on a thread of its own, driven through its slots as the hub does.
struct Rig {
    // The sink is connected before the thread starts, so no frame can slip past it. Once the
    // camera is moved, its slots are to be called through run().
    explicit Rig(const QString &userId) : camera(userId, QPoint(1, 3))
    {
        sink.connectTo(camera);
        camera.moveToThread(&thread);
        thread.start();
    }
    // Stop and uninit run while the thread still has its event loop; after quit() a blocking call
    // would wait forever. wait() then ends the thread before the members go, since destroying a
    // running QThread is fatal.
    ~Rig()
    {
        run([this] {
            camera.onCameraStop();
            camera.onCameraUninit();
        });
        thread.quit();
        thread.wait();
    }
    template <typename F> void run(F f)
    {
        // Returns after f has run on the camera's thread, so a test can look at the fake's calls
        // straight away and f may capture locals by reference. Called from the camera's own thread
        // it would deadlock.
        QMetaObject::invokeMethod(&camera, f, Qt::BlockingQueuedConnection);
    }
    void init()
    {
        run([this] { camera.onCameraInit(); });
    }
    void start(bool hard)
    {
        run([this, hard] { camera.onCameraStart(hard); });
    }
    void stop()
    {
        run([this] { camera.onCameraStop(); });
    }
    void exTime(double time)
    {
        run([this, time] { camera.onExTimeUpdated(time); });
    }

    // Members are destroyed in reverse: sink, thread, camera. That order works because the
    // destructor has by then ended the thread that fills the sink.
    CameraHuaray camera;
    QThread thread;
    FrameSink sink;
};

// The 1024 x 1024 window the camera should cut from the fake's sensor, turned for the
// upper camera.
QImage expectedWindow(int width, int height, bool turned)
{
    QImage window(1024, 1024, QImage::Format_Grayscale8);
    // Window pixel (511, 511) shows the sensor's middle pixel, rounded down. For 1280 x 1024 that
    // gives left = 639 - 511 = 128 and top = 0; for 800 x 600 left = 399 - 511 = -112 and top =
    // 299 - 511 = -212, a negative offset meaning a black border.
    const int left = (width - 1) / 2 - 511;
    const int top = (height - 1) / 2 - 511;
    for (int y = 0; y < 1024; ++y) {
        uchar *row = window.scanLine(y);
        for (int x = 0; x < 1024; ++x) {
            const int sx = left + x;
            const int sy = top + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < width && sy < height;
            // The pixel function is called for coordinates on the sensor alone; a negative one
            // would turn into a huge unsigned number.
            row[x] = inside ? fakeImvPixel(unsigned(sx), unsigned(sy)) : 0;
        }
    }
    if (!turned)
        return window;
    // A quarter turn counter-clockwise: (x, y) comes from (1023 - y, x).
    QImage out(1024, 1024, QImage::Format_Grayscale8);
    // For instance, the result's (0, 0) takes the window's (1023, 0): the top right corner moves
    // to the top left.
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            out.scanLine(y)[x] = window.scanLine(x)[1023 - y];
    return out;
}

} // namespace

// QtTest runs the slots in this order, initTestCase once at the start and init and cleanup around
// each test and each of its data rows. The loaded library, Sys and the simulated world are shared
// by the tests, while a Rig is local to one test and has closed its camera by the time cleanup
// counts the handles.
class TstCameraHuaray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void loaderFillsTheWholeTable();
    void initFollowsItsSteps();
    void dumpOfEveryKind();
    void featuresFromTheCameraGroup();
    void failingSdkCalls_data();
    void failingSdkCalls();
    void unknownCameraNeverDelivers();
    void framesAreCutAndTurned_data();
    void framesAreCutAndTurned();
    void recordsTheSdkCannotHaveSent();
    void fourTriggerPassNumbersTheNozzles_data();
    void fourTriggerPassNumbersTheNozzles();
    void disconnectWhileRunningSoft();
    void triggerWithoutFrameEndsTheFreshFrameWait();
    void exposureTime();

private:
    // Taking the calls empties the fake's list, so a bare calls() in a test discards what happened
    // before the step it wants to look at.
    QStringList calls()
    {
        // Handle numbers grow over the run; what matters is which call got which handle.
        QStringList list = fake->takeCalls();
        // "IMV_Open h12" becomes "IMV_Open h", so expected lists can be written without knowing
        // how many handles earlier tests used.
        list.replaceInStrings(QRegularExpression(QStringLiteral(" h\\d+")), QStringLiteral(" h"));
        return list;
    }
    // Replaces the whole file, so an empty text clears the keys an earlier test wrote. The text
    // has to be there before the camera is initialised, and the file is closed, its bytes written
    // out, when the function returns.
    void writeCameraGroup(const QByteArray &text)
    {
        QDir().mkpath(sys->pathLib());
        QFile file(QDir(sys->pathLib()).filePath(QStringLiteral("config.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Declared first and so destroyed last: the folder outlives the objects set up with paths
    // inside it.
    QTemporaryDir dir;
    std::unique_ptr<Sys> sys;
    std::unique_ptr<FakeImv> fake;
    std::unique_ptr<HeadWorld> world;
};

// The order matters. The environment is set before Sys is made, the fake library is installed
// under Sys's path before IMV_init looks for it, and the FakeImv object that steers it comes after
// the load. A failed check here makes QtTest skip the tests.
void TstCameraHuaray::initTestCase()
{
    QVERIFY(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("inst")));
    qputenv("KASTU_HOME_PATH", dir.filePath(QStringLiteral("inst")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("share")).toLocal8Bit());
    sys = std::make_unique<Sys>();
    // The registry holds a plain pointer and does not own Sys; cleanupTestCase clears it again.
    objectRegistry.sys = sys.get();
    world = std::make_unique<HeadWorld>(0.01);
    QVERIFY(FakeImv::install(FakeImv::fullLibrary(), sys->pathInst()));
    QCOMPARE(CameraSdk::IMV_init(), 0);
    fake = std::make_unique<FakeImv>(sys->pathInst());
    QVERIFY(fake->isValid());
}

void TstCameraHuaray::cleanupTestCase()
{
    fake->reset();
    // The world goes while the registry still points at Sys; the pointer is cleared after that.
    world.reset();
    objectRegistry.sys = nullptr;
}

// Tests leave their settings in the fake, such as a million dropped triggers or a changed sensor
// size, and count on this reset before the next one. Both cameras are registered anew, and
// config.ini starts empty.
void TstCameraHuaray::init()
{
    fake->reset();
    fake->addDevice(0, "key-up", upperId.toUtf8().constData(), "SN-1", "Vendor", "Model-A");
    fake->addDevice(0, "key-low", lowerId.toUtf8().constData(), "SN-2", "Vendor", "Model-A");
    writeCameraGroup({});
    world->reset();
}

void TstCameraHuaray::cleanup()
{
    // A test that fails midway returns before it removes its own hook, and that hook refers to the
    // test's locals, so it is removed here as well.
    shimTest::setTriggerHook({});
    // The test's Rig is gone by now, so a handle still counted is one the camera did not give
    // back.
    QCOMPARE(fake->handleCount(), 0);
}

void TstCameraHuaray::loaderFillsTheWholeTable()
{
    // Loaded once: a second start-up check gets the first answer without loading again.
    XLogCapture log;
    // The first load took place in initTestCase, which is why no "loading" line may appear here.
    QCOMPARE(CameraSdk::IMV_init(), 0);
    QCOMPARE(log.count(QStringLiteral("loading"), QtInfoMsg), 0);
    // 73 entries make 72 the last index. The names at both ends are checked below, so an entry
    // slipped in or left out between them shows in the count or in the last name.
    QCOMPARE(int(CameraSdk::Entry::Count), 73);
    for (int i = 0; i < int(CameraSdk::Entry::Count); ++i)
        QVERIFY2(CameraSdk::entrySlot(CameraSdk::Entry(i)), CameraSdk::entryName(CameraSdk::Entry(i)));
    QCOMPARE(CameraSdk::entryName(CameraSdk::Entry(0)), "IMV_GetVersion");
    QCOMPARE(CameraSdk::entryName(CameraSdk::Entry(72)), "IMV_RotateImage");
    // The entries never called are there all the same; the fake says it does not support them.
    QCOMPARE(CameraSdk::entries().IMV_GetVersion(), -113);
    QCOMPARE(imvErrorTexts.value(-110), QStringLiteral("Property type error"));
    // Codes without a text, negative or positive, give an empty string. value() adds no entry for
    // an unknown key, so the size below still counts the texts alone.
    QCOMPARE(imvErrorTexts.value(-120), QString());
    QCOMPARE(imvErrorTexts.value(1), QString());
    QCOMPARE(imvErrorTexts.size(), 14);
}

void TstCameraHuaray::initFollowsItsSteps()
{
    Rig rig(lowerId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    XLogCapture log;
    rig.init();
    QCOMPARE(errors.size(), 0);
    QStringList done = calls();
    // The access queries of the dump come five to a feature; the rest is in order.
    QCOMPARE(done.filter(QStringLiteral("IMV_FeatureIs")).size(), 8 * 5);
    // Eight features are dumped, Gain to ExposureTime, making 8 * 5 = 40 access queries. With
    // these taken out, the remaining calls can be compared as one exact list.
    done.erase(std::remove_if(done.begin(), done.end(),
                              [](const QString &c) { return c.startsWith(QLatin1String("IMV_FeatureIs")); }),
               done.end());
    // The three trigger symbols are read, set and read again. Then comes the dump: a feature's
    // type decides what follows, maximum, minimum and value for a number, entry count, entries and
    // symbol for an enumeration. Attaching the frame receiver is last, after the settings are in
    // place.
    const QStringList expected{
        QStringLiteral("IMV_CreateHandle 2 下相机"),
        QStringLiteral("IMV_Open h"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h TriggerSelector"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h TriggerMode"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h AcquisitionMode"),
        QStringLiteral("IMV_SetEnumFeatureSymbol h TriggerSelector FrameStart"),
        QStringLiteral("IMV_SetEnumFeatureSymbol h TriggerMode On"),
        QStringLiteral("IMV_SetEnumFeatureSymbol h AcquisitionMode Continuous"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h TriggerSelector"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h TriggerMode"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h AcquisitionMode"),
        QStringLiteral("IMV_GetFeatureType h Gain"),
        QStringLiteral("IMV_GetDoubleFeatureMax h Gain"),
        QStringLiteral("IMV_GetDoubleFeatureMin h Gain"),
        QStringLiteral("IMV_GetDoubleFeatureValue h Gain"),
        QStringLiteral("IMV_GetFeatureType h GainRaw"),
        QStringLiteral("IMV_GetIntFeatureMax h GainRaw"),
        QStringLiteral("IMV_GetIntFeatureMin h GainRaw"),
        QStringLiteral("IMV_GetIntFeatureValue h GainRaw"),
        QStringLiteral("IMV_GetFeatureType h Gamma"),
        QStringLiteral("IMV_GetDoubleFeatureMax h Gamma"),
        QStringLiteral("IMV_GetDoubleFeatureMin h Gamma"),
        QStringLiteral("IMV_GetDoubleFeatureValue h Gamma"),
        QStringLiteral("IMV_GetFeatureType h Width"),
        QStringLiteral("IMV_GetIntFeatureMax h Width"),
        QStringLiteral("IMV_GetIntFeatureMin h Width"),
        QStringLiteral("IMV_GetIntFeatureValue h Width"),
        QStringLiteral("IMV_GetFeatureType h TriggerSelector"),
        QStringLiteral("IMV_GetEnumFeatureEntryNum h TriggerSelector"),
        QStringLiteral("IMV_GetEnumFeatureEntrys h TriggerSelector"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h TriggerSelector"),
        QStringLiteral("IMV_GetFeatureType h TriggerMode"),
        QStringLiteral("IMV_GetEnumFeatureEntryNum h TriggerMode"),
        QStringLiteral("IMV_GetEnumFeatureEntrys h TriggerMode"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h TriggerMode"),
        QStringLiteral("IMV_GetFeatureType h AcquisitionMode"),
        QStringLiteral("IMV_GetEnumFeatureEntryNum h AcquisitionMode"),
        QStringLiteral("IMV_GetEnumFeatureEntrys h AcquisitionMode"),
        QStringLiteral("IMV_GetEnumFeatureSymbol h AcquisitionMode"),
        QStringLiteral("IMV_GetFeatureType h ExposureTime"),
        QStringLiteral("IMV_GetDoubleFeatureMax h ExposureTime"),
        QStringLiteral("IMV_GetDoubleFeatureMin h ExposureTime"),
        QStringLiteral("IMV_GetDoubleFeatureValue h ExposureTime"),
        QStringLiteral("IMV_AttachGrabbing h"),
    };
    QCOMPARE(done, expected);
    // The symbols as found, then as set.
    QCOMPARE(log.count(QStringLiteral(
                           "TriggerSelector (FrameStart), TriggerMode (Off), AcquisitionMode (SingleFrame);"),
                       QtInfoMsg),
             1);
    QCOMPARE(
        log.count(lowerId +
                      QStringLiteral(
                          " TriggerSelector (FrameStart), TriggerMode (On), AcquisitionMode (Continuous);"),
                  QtInfoMsg),
        1);
    // The five flags closing the line are the answers to the five access queries made for this
    // feature.
    QCOMPARE(
        log.count(lowerId + QStringLiteral(" GainRaw min: 0, max: 255, value: 0; available: 1, readable: 1, "
                                           "writeable: 1, streamable: 0, valid: 1; "),
                  QtInfoMsg),
        1);
    QCOMPARE(log.count(lowerId + QStringLiteral(" Gain min: 1, max: 32, value: 1; available: 1"), QtInfoMsg),
             1);
    // One log record spans several lines, with one line for an entry. The value is On because the
    // dump runs after the trigger mode was set.
    QCOMPARE(log.count(lowerId + QStringLiteral(
                                     " TriggerMode, entryNum: 2; \nTriggerMode, entry index: 0, name: Off, "
                                     "value: 0; \nTriggerMode, entry index: 1, name: On, value: 1; \n"
                                     "TriggerMode value: On; available: 1"),
                       QtInfoMsg),
             1);
    // The text spells the call with its argument names, so it depends on the wording in the
    // camera's source. The count of 2 further down stands for GainRaw and Width, the two integer
    // features of the dump.
    QCOMPARE(log.count(QStringLiteral("IMV_Open(m_devHandle)  OK"), QtDebugMsg), 1);
    // The boolean read of the dump is the one guarded call without its line; none here.
    QCOMPARE(
        log.count(QStringLiteral("IMV_GetIntFeatureMax(handle, name.c_str(), &valueMax)  OK"), QtDebugMsg),
        2);
}

// The dump's features as other kinds; an enumeration claiming more entries than any
// camera has is counted, not listed, and the opening goes on.
void TstCameraHuaray::dumpOfEveryKind()
{
    // These replace the fake's own features of the same names, and the expected lines below show
    // the kind each now has: enumeration, command, boolean and string. "#5000" makes the
    // enumeration claim 5000 entries, well past the 1024 the dump is willing to list.
    fake->addFeature("Gain", 0x30000000, "#5000");
    fake->addFeature("GainRaw", 0x60000000, "");
    fake->addFeature("Gamma", 0x40000000, "true");
    fake->addFeature("Width", 0x50000000, "wide");
    Rig rig(lowerId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    XLogCapture log;
    rig.init();
    QCOMPARE(errors.size(), 0);
    // Attaching is the last step of the opening, so finding it proves that none of the odd kinds
    // ended it early.
    QVERIFY(calls().contains(QStringLiteral("IMV_AttachGrabbing h")));
    const QString access =
        QStringLiteral("available: 1, readable: 1, writeable: 1, streamable: 0, valid: 1; ");
    const QStringList lines{
        QStringLiteral(
            "Gain, entryNum: 5000; \nGain, entries not listed: more than 1024; \nGain value: #5000; ") +
            access,
        QStringLiteral("GainRaw is command; ") + access,
        QStringLiteral("Gamma value: 1; ") + access,
        QStringLiteral("Width value: wide; ") + access,
    };
    for (const QString &line : lines)
        QVERIFY2(log.count(lowerId + QLatin1Char(' ') + line, QtInfoMsg) == 1, qPrintable(line));
    // Gamma is a boolean here and its value was read, as the line above shows, yet without an OK
    // line; the string read of Width does leave one.
    QCOMPARE(log.count(QStringLiteral("IMV_GetBoolFeatureValue"), QtDebugMsg), 0);
    QCOMPARE(
        log.count(QStringLiteral("IMV_GetStringFeatureValue(handle, name.c_str(), &value)  OK"), QtDebugMsg),
        1);
}

void TstCameraHuaray::featuresFromTheCameraGroup()
{
    // Together with the features the fake already has, these give a key for each kind the camera
    // tells apart: those it can set, and those it must warn about and pass over.
    fake->addFeature("ReverseX", 0x40000000, "false");
    fake->addFeature("PixelMode", 0x30000000, "Mono8|Mono10");
    fake->addFeature("Note", 0x50000000, "");
    fake->addFeature("AnalogControl", 0x70000000, "");
    fake->addFeature("LUTValueAll", 0x80000000, "");
    fake->addFeature("Mystery", 0x90000000, "");
    // A key the camera does not know, and keys of another camera's group.
    writeCameraGroup(QStringLiteral("[General]\ncamera_lower_use=Huaray\n"
                                    "[上相机]\nGainRaw=99\n"
                                    "[下相机]\nGainRaw=12\nGamma=1.5\nPixelMode=Mono10\nReverseX=true\n"
                                    "Note=\"a, b\"\nTriggerSoftware=1\nAnalogControl=1\nLUTValueAll=7\n"
                                    "NoSuchFeature=3\nMystery=2\nGain=2.5\n")
                         .toUtf8());
    Rig rig(lowerId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    XLogCapture log;
    rig.init();
    QCOMPARE(errors.size(), 0);
    // The first pattern takes the setters of plain values, the second the enumeration setter,
    // leaving out the Trigger and Acquisition symbols that the opening sets whatever the file
    // says.
    const QStringList sets =
        calls().filter(QRegularExpression(QStringLiteral("^IMV_Set\\w+FeatureValue|"
                                                         "^IMV_SetEnumFeatureSymbol h (?!Trigger|Acq)")));
    // The sets follow the order of the file. Gain stands after the keys that cannot be set, so its
    // presence shows that those are skipped and do not end the pass. The 99 from the upper
    // camera's group is absent, and the quoted note arrives whole, comma included.
    const QStringList expected{
        QStringLiteral("IMV_SetIntFeatureValue h GainRaw 12"),
        QStringLiteral("IMV_SetDoubleFeatureValue h Gamma 1.5"),
        QStringLiteral("IMV_SetEnumFeatureSymbol h PixelMode Mono10"),
        QStringLiteral("IMV_SetBoolFeatureValue h ReverseX 1"),
        QStringLiteral("IMV_SetStringFeatureValue h Note a, b"),
        QStringLiteral("IMV_SetDoubleFeatureValue h Gain 2.5"),
    };
    QCOMPARE(sets, expected);
    const QString id = lowerId + QLatin1Char(' ');
    for (const QString &line :
         {QStringLiteral("GainRaw (int)= 12"), QStringLiteral("Gamma (double)= 1.5"),
          QStringLiteral("PixelMode (enum)= Mono10"), QStringLiteral("ReverseX (bool)= true"),
          QStringLiteral("Note (string)= a, b"), QStringLiteral("Gain (double)= 2.5")})
        QVERIFY2(log.count(id + line, QtInfoMsg) == 1, qPrintable(line));
    // One warning for each kind that cannot be set: TriggerSoftware is the command, AnalogControl
    // the group, LUTValueAll the register.
    QCOMPARE(log.count(id + QStringLiteral("unsupported command key;"), QtWarningMsg), 1);
    QCOMPARE(log.count(id + QStringLiteral("unsupported group key;"), QtWarningMsg), 1);
    QCOMPARE(log.count(id + QStringLiteral("unsupported reg key;"), QtWarningMsg), 1);
    // The unknown name and the feature of undefined type.
    QCOMPARE(log.count(id + QStringLiteral("undefined key;"), QtWarningMsg), 2);
}

// The rows fail at different depths: at the opening, inside the dump after the symbols are set,
// and at the final step. The brief is the code, a comma and the SDK's text, so a code without a
// text ends after the comma and the space.
void TstCameraHuaray::failingSdkCalls_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("brief");
    QTest::newRow("open refused") << "IMV_Open" << -103 << "-103, Incorrect parameter";
    QTest::newRow("code without text") << "IMV_Open" << -120 << "-120, ";
    QTest::newRow("dump getter")
        << "IMV_GetIntFeatureMin" << -111
        << "-111, Property not accessible, or not be read/written, or read/written failed";
    QTest::newRow("attach") << "IMV_AttachGrabbing" << -101 << "-101, Generic error";
}

// Each failure ends _init where it happened: no attach, no frames; the handle stays.
void TstCameraHuaray::failingSdkCalls()
{
    QFETCH(QString, entry);
    QFETCH(int, code);
    QFETCH(QString, brief);
    fake->failEntry(entry.toUtf8().constData(), code);
    Rig rig(lowerId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    rig.init();
    QCOMPARE(errors.size(), 1);
    const Ex ex = errors.first().first().value<Ex>();
    QCOMPARE(ex.error(), Exx::EX_HUARAY);
    QCOMPARE(ex.brief(), brief);
    const QStringList done = calls();
    // The fake notes a call even when it refuses it, so the attach row expects one such call and
    // the others none.
    QCOMPARE(done.filter(QRegularExpression(QStringLiteral("^IMV_AttachGrabbing"))).size(),
             entry == QLatin1String("IMV_AttachGrabbing") ? 1 : 0);
    // The first word of the last call, "IMV_Open" out of "IMV_Open h", must be the one that
    // failed: nothing was tried after it.
    QCOMPARE(done.last().section(QLatin1Char(' '), 0, 0), entry);
    QCOMPARE(fake->handleCount(), 1);
    // Code 0 lifts the failure, so that the start below and the closing in ~Rig meet a working
    // SDK.
    fake->failEntry(entry.toUtf8().constData(), 0);
    // Started anyway: frames could be triggered, but none reach a receiver unattached.
    rig.start(false);
    // That nothing arrives can be shown only by waiting a fixed time.
    QTest::qWait(300);
    QCOMPARE(rig.sink.count(), 0);
}

void TstCameraHuaray::unknownCameraNeverDelivers()
{
    Rig rig(QStringLiteral("nobody"));
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    XLogCapture log;
    rig.init();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<Ex>().brief(), QStringLiteral("-101, Generic error"));
    QCOMPARE(fake->handleCount(), 0);
    // The handle could not be made, so no further step was tried.
    QCOMPARE(calls(), QStringList{QStringLiteral("IMV_CreateHandle 2 nobody")});
    rig.start(false);
    rig.start(true);
    // A refused start leaves one critical line and one warning; the exposure time below adds a
    // warning alone, which brings that count to 3.
    QCOMPARE(log.count(QStringLiteral("camera nobody, not working."), QtCriticalMsg), 2);
    QCOMPARE(log.count(QStringLiteral("nobody not working."), QtWarningMsg), 2);
    rig.exTime(300);
    QCOMPARE(log.count(QStringLiteral("nobody not working."), QtWarningMsg), 3);
    // The list was emptied above, so neither the starts nor the exposure time reached the SDK.
    QCOMPARE(calls(), QStringList());
    QTest::qWait(200);
    QCOMPARE(rig.sink.count(), 0);
    // The refusals were logged but not reported as errors; the one counted here is still that of
    // the opening.
    QCOMPARE(errors.size(), 1);
    // Closing a camera that never opened is the SDK's to refuse.
    rig.run([&rig] { rig.camera.onCameraUninit(); });
    // ~Rig closes the camera once more, but the spy, declared after the Rig, is gone by then.
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.last().first().value<Ex>().brief(), QStringLiteral("-102, Error or invalid handle"));
}

void TstCameraHuaray::framesAreCutAndTurned_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("hard");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("lower soft, centre cut") << lowerId << false << 1280 << 1024;
    QTest::newRow("lower soft, black borders") << lowerId << false << 800 << 600;
    // This size is narrower than the window and taller at once: left = 500 - 511 = -11 leaves 11
    // black columns on the left and 12 on the right, while top = 515 - 511 = 4 cuts 4 rows above
    // and 3 below.
    QTest::newRow("lower soft, odd width") << lowerId << false << 1001 << 1031;
    QTest::newRow("upper soft, turned") << upperId << false << 1280 << 1024;
    QTest::newRow("upper hard, turned") << upperId << true << 1280 << 1024;
}

void TstCameraHuaray::framesAreCutAndTurned()
{
    QFETCH(QString, userId);
    QFETCH(bool, hard);
    QFETCH(int, width);
    QFETCH(int, height);
    fake->setSensor(unsigned(width), unsigned(height));
    Rig rig(userId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    rig.init();
    rig.start(hard);
    QCOMPARE(rig.camera.isHardTrigger(), hard);
    // With the hard trigger a frame needs an edge on Line1; in soft mode the camera triggers by
    // itself.
    if (hard)
        fake->raiseLine1();
    QTRY_VERIFY_WITH_TIMEOUT(rig.sink.count() >= 1, 5000);
    // Whichever frame is last will do: the fake's pixels depend on their position alone, so the
    // frames of one sensor size are alike.
    const FrameSink::Frame frame = rig.sink.last();
    // Only the lower camera numbers its frames.
    QCOMPARE(frame.nozzle, -1);
    QCOMPARE(frame.image.size(), QSize(1024, 1024));
    QCOMPARE(frame.image.format(), QImage::Format_Grayscale8);
    const bool turned = userId == upperId;
    QVERIFY(frame.image == expectedWindow(width, height, turned));
    if (turned) {
        const QImage plain = expectedWindow(width, height, false);
        // Checks the direction of the turn without the helper's turning loop: the top left pixel
        // has to come from the top right of the unturned window.
        QCOMPARE(frame.image.constScanLine(0)[0], plain.constScanLine(0)[1023]);
    }
    // Blocks until the camera has stopped, so the error count below is not taken in the middle of
    // a frame.
    rig.stop();
    QCOMPARE(errors.size(), 0);
}

void TstCameraHuaray::recordsTheSdkCannotHaveSent()
{
    XLogCapture log;
    QVERIFY(CameraHuaray::imageFromFrame(nullptr).isNull());
    QCOMPARE(log.count(QStringLiteral("pFrame is NULL"), QtCriticalMsg), 1);
    // Filled with 7, so that sensor pixels can be told from the black border, which is 0.
    std::vector<unsigned char> pixels(64 * 64, 7);
    const auto frameOf = [](unsigned char *data, quint32 width, quint32 height) {
        CameraSdk::Frame frame{};
        frame.pData = data;
        frame.width = width;
        frame.height = height;
        return frame;
    };
    // No data, a zero width, a zero height, and 16385 in either direction. The buffer holds just
    // 64 * 64 = 4096 bytes, so the last two must be refused before a pixel is read.
    const CameraSdk::Frame bad[] = {frameOf(nullptr, 64, 64), frameOf(pixels.data(), 0, 64),
                                    frameOf(pixels.data(), 64, 0), frameOf(pixels.data(), 16385, 1),
                                    frameOf(pixels.data(), 1, 16385)};
    for (const CameraSdk::Frame &frame : bad)
        QVERIFY(CameraHuaray::imageFromFrame(&frame).isNull());
    QCOMPARE(log.count(QStringLiteral("frame record refused:"), QtCriticalMsg), 5);
    const CameraSdk::Frame good = frameOf(pixels.data(), 64, 64);
    const QImage image = CameraHuaray::imageFromFrame(&good);
    QCOMPARE(image.size(), QSize(1024, 1024));
    // The 64 x 64 sensor's top-left pixel lands at (480, 480).
    QCOMPARE(image.constScanLine(480)[480], uchar(7));
    // The offset is 31 - 511 = -480, so sensor rows and columns 0 to 63 fill 480 to 543 of the
    // window. The pixels at 479 and 544 lie just outside and must be black.
    QCOMPARE(image.constScanLine(479)[480], uchar(0));
    QCOMPARE(image.constScanLine(543)[543], uchar(7));
    QCOMPARE(image.constScanLine(544)[544], uchar(0));
    // A null record still leaves as a frame.
    Rig rig(lowerId);
    // The callback gets the camera as its user pointer and is called here from the test's thread.
    // The sink's direct connection has stored the frame by the time it returns.
    CameraHuaray::onGetFrame(nullptr, &rig.camera);
    QCOMPARE(rig.sink.count(), 1);
    QVERIFY(rig.sink.last().image.isNull());
}

void TstCameraHuaray::fourTriggerPassNumbersTheNozzles_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<QList<qint32>>("nozzles");
    QTest::addColumn<int>("dropped");
    // "lost" counts firings from 1, so 0 matches none of them.
    QTest::newRow("all four") << 0 << QList<qint32>{3, 2, 1, 0} << 0;
    // The camera numbers the frames it receives, not the triggers: without the second frame, the
    // third trigger's frame gets nozzle 2 and the fourth's gets 1. Both are out of step with the
    // card's count, hence two messages.
    QTest::newRow("second lost") << 2 << QList<qint32>{3, 2, 1} << 2;
}

// A simulated pass: each compare position the card fires raises Line1 on the fake, which
// exposes one frame before the head reaches the next position.
void TstCameraHuaray::fourTriggerPassNumbersTheNozzles()
{
    QFETCH(int, lost);
    QFETCH(QList<qint32>, nozzles);
    QFETCH(int, dropped);
    Rig rig(lowerId);
    ScriptedMatchers matchers;
    XImage hub(nullptr, &rig.camera, matchers.list);
    rig.init();
    // Choosing the on-the-fly sensor makes the hub switch the lower camera to its hard trigger.
    hub.setSnrName(Snrr::SNR_ONTHEFLYR);
    QVERIFY(rig.camera.isHardTrigger());
    int firing = 0;
    shimTest::setTriggerHook([this, &firing, lost] {
        // For the lost trigger the card has fired, but Line1 is not raised and the camera sees
        // nothing.
        if (++firing == lost)
            return;
        // Read before the edge is raised: taken afterwards, the count could already include the
        // new frame, and the loop would wait out its 5 seconds.
        const int before = fake->framesDelivered();
        fake->raiseLine1();
        QElapsedTimer clock;
        clock.start();
        while (fake->framesDelivered() == before && clock.elapsed() < 5000)
            QThread::msleep(1);
    });
    XLogCapture log;
    Adlink &adlink = *world->sim.adlink;
    // Four compare positions along the first axis; the move to 20000 below passes them all.
    adlink.beginTrigger(true, 1000, 2000, 3000, 4000);
    QCOMPARE(adlink.xyToW({20000, 100}, {1000, 1000}, {1000, 1000}, {1000, 1000}), 0);
    shimTest::setTriggerHook({});
    QCOMPARE(firing, 4);
    // The hub handles the frames through the event loop, which this wait keeps running, so the log
    // lines may come after the move has ended.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("newFrameWithId nozzleId="), QtInfoMsg),
                              nozzles.size(), 5000);
    // From "newFrameWithId nozzleId=3 ..." the part after the equals sign up to the next space is
    // taken, here 3.
    QList<qint32> seen;
    for (const XLogCapture::Record &r : log.records())
        if (r.text.startsWith(QLatin1String("newFrameWithId nozzleId=")))
            seen << r.text.section(QLatin1Char('='), 1, 1).section(QLatin1Char(' '), 0, 0).toInt();
    QCOMPARE(seen, nozzles);
    // With the second frame lost, the next one arrives when the card has counted 3 triggers. The
    // frame after it is also one behind, which makes two messages in all.
    QCOMPARE(log.count(QStringLiteral("Frame dropped! expected 2 , got 3"), QtCriticalMsg), dropped ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("Frame dropped! expected"), QtCriticalMsg), dropped ? 2 : 0);
    QCOMPARE(log.count(QStringLiteral("frame proc"), QtDebugMsg), nozzles.size());
    hub.setSnrName(Snrr::SNR_NONE);
}

void TstCameraHuaray::disconnectWhileRunningSoft()
{
    Rig rig(lowerId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    rig.init();
    rig.start(false);
    // Two frames show that the soft trigger repeats and does not fire just once at the start.
    QTRY_VERIFY_WITH_TIMEOUT(rig.sink.count() >= 2, 5000);
    fake->setConnected(false);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
    QCOMPARE(errors.first().first().value<Ex>().brief(),
             QStringLiteral("-106, Camera/Event/Stream and so on resource invalid"));
    // Discards the calls up to the failure, so that the filter below sees those of the next 300 ms
    // alone.
    calls();
    QTest::qWait(300);
    // The timer stopped with the failure: no trigger was tried since.
    QCOMPARE(calls().filter(QStringLiteral("TriggerSoftware")), QStringList());
    QCOMPARE(errors.size(), 1);
    fake->setConnected(true);
    // Drops the frames from before the disconnect; the two awaited below must be new. A start is
    // enough to resume, without another init.
    rig.sink.take();
    rig.start(false);
    QTRY_VERIFY_WITH_TIMEOUT(rig.sink.count() >= 2, 5000);
    QCOMPARE(errors.size(), 1);
}

void TstCameraHuaray::triggerWithoutFrameEndsTheFreshFrameWait()
{
    Rig upper(upperId);
    ScriptedMatchers matchers;
    XImage hub(&upper.camera, nullptr, matchers.list);
    hub.setFreshFrameLimit(400);
    upper.init();
    hub.setSnrName(Snrr::SNR(1));
    // A first frame has to arrive before the triggers are dropped, or the timeout below might come
    // from a camera that never ran.
    QTRY_VERIFY_WITH_TIMEOUT(hub.frameCount() >= 1, 5000);
    // Triggers still go out, but no frame comes back; frames already on their way land
    // before the wait starts counting.
    fake->dropTriggers(1000000);
    QTest::qWait(200);
    // awaitFreshFrame blocks, so it runs on a pool thread while the test's thread keeps its event
    // loop going. The exception becomes its text, and an empty text would mean that a fresh frame
    // did arrive.
    QFuture<QString> waited = QtConcurrent::run([&hub] {
        try {
            hub.awaitFreshFrame();
        } catch (const Ex &ex) {
            return ex.brief();
        }
        return QString();
    });
    QTRY_VERIFY_WITH_TIMEOUT(waited.isFinished(), 10000);
    QCOMPARE(waited.result(), QStringLiteral("No fresh frame within 400 ms."));
    // The wait ended although the camera went on triggering: what was missing were the frames, not
    // the triggers.
    QVERIFY(calls().filter(QStringLiteral("TriggerSoftware")).size() > 2);
    hub.setSnrName(Snrr::SNR_NONE);
}

void TstCameraHuaray::exposureTime()
{
    Rig rig(lowerId);
    QSignalSpy errors(world->sim.xray.get(), &XRay::errorFound);
    // Before the camera is open: kept for the next start.
    rig.exTime(1234.5);
    rig.init();
    // The dump in init reads ExposureTime too, and the filter below would pick up those calls.
    calls();
    rig.start(false);
    QCOMPARE(calls().filter(QStringLiteral("ExposureTime")),
             QStringList{QStringLiteral("IMV_SetDoubleFeatureValue h ExposureTime 1234.5")});
    // A value the camera refuses is reported once, and kept.
    rig.exTime(5e6);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(
        errors.first().first().value<Ex>().brief(),
        QStringLiteral("-112, The property's value is out of range, or is not integer multiple of the step"));
    calls();
    // The start sends the refused value again, which shows that the camera kept it. The fake
    // writes 5000000 as 5e+06.
    rig.start(true);
    QCOMPARE(calls().filter(QStringLiteral("ExposureTime")),
             QStringList{QStringLiteral("IMV_SetDoubleFeatureValue h ExposureTime 5e+06")});
    // The starts set it unguarded: the refusal there is not reported again.
    QCOMPARE(errors.size(), 1);
    // With the camera open the value goes to the SDK at once, without a new start.
    rig.exTime(800);
    QCOMPARE(calls().filter(QStringLiteral("ExposureTime")),
             QStringList{QStringLiteral("IMV_SetDoubleFeatureValue h ExposureTime 800")});
    QCOMPARE(errors.size(), 1);
}

// This main makes the application object that the event loops behind the QTRY waits and the queued
// signals rely on.
QTEST_MAIN(TstCameraHuaray)
#include "tst_camerahuaray.moc"
