/*
 * Opens one camera by its user id, sets it up, runs its triggering and turns the SDK's frames into
 * signals. _init() creates the handle, applies the camera's group of config.ini and attaches
 * onGetFrame(), so it has to run before a start; with a null handle the start, stop and exposure
 * methods send nothing to the camera. In soft mode m_timer sends the trigger commands, in hard
 * mode the input line triggers, and in both the pixels come back through onGetFrame(). The control
 * methods serialise on m_mutex; the frame callback instead reads an atomic mode flag.
 */
#include "CameraHuaray.h"

#include "core/Config.h"
#include "core/ConfigIni.h"
#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Sys.h"
#include "core/XRay.h"
#include "driver/Adlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTransform>
#include <QVariant>
#include <memory>

namespace {

// Held by the whole of _init, so the two cameras open one after the other.
QMutex setupLock;

const CameraSdk::Entries &sdk()
{
    return CameraSdk::entries();
}

// The gap in the place markers is harmless: arg() with several texts hands them out in ascending
// order of the numbers present, so %1 takes the selector, %3 the mode and %4 the acquisition.
QString symbolsLine(const CameraSdk::String &selector, const CameraSdk::String &mode,
                    const CameraSdk::String &acquisition)
{
    return QStringLiteral("TriggerSelector (%1), TriggerMode (%3), AcquisitionMode (%4);")
        .arg(CameraSdk::fieldText(selector.str), CameraSdk::fieldText(mode.str),
             CameraSdk::fieldText(acquisition.str));
}

} // namespace

// The timer is a child of the camera, so moving the camera to another thread takes it along and
// onTimeout() runs there. Qt requires a timer to be started and stopped on its own thread, which
// binds _startSoft(), _stop() and check() to that thread too.
CameraHuaray::CameraHuaray(const QString &userId, QPoint lightDo, QObject *parent)
    : Camera(lightDo, parent), m_userId(userId), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &CameraHuaray::onTimeout);
}

// Takes no lock itself, because its callers already hold m_mutex, which is not recursive. The call
// text appears only in the success line; the exception carries the code and its text.
void CameraHuaray::check(int rc, const char *call)
{
    if (rc != 0) {
        // The timer goes first, since the throw leaves the function; otherwise each further tick
        // would send another trigger to a camera that has just failed.
        if (m_timer->isActive())
            m_timer->stop();
        // A code of -101 gives "-101, Generic error"; a code that is not in the table gives the
        // number followed by an empty text.
        EX_THROW(Exx::EX_HUARAY, QStringLiteral("%1, %2").arg(rc).arg(QCoreApplication::translate(
                                     "QObject", imvErrorTexts.value(rc).toUtf8().constData())));
    }
    qCDebug(lcX).noquote() << call << " OK";
}

void CameraHuaray::notWorking() const
{
    qCWarning(lcX).noquote() << m_userId << "not working.";
}

// exchange() sets the flag and returns the old value in one step, so the signal goes out only on a
// real change while onGetFrame() may be reading the flag on the SDK's thread. The start methods
// call this with m_mutex held, so a directly connected slot must not call back into a method that
// locks it.
void CameraHuaray::setIsHardTrigger(bool on)
{
    if (m_isHardTrigger.exchange(on) != on)
        emit isHardTriggerChanged();
}

// Runs in a fixed order: create the handle, open it, set the trigger defaults, apply config.ini,
// log the result, attach the callback. A failed check() leaves by exception, and the two lockers
// release their mutexes on the way out.
void CameraHuaray::_init()
{
    ENTRY_TRACE();
    // setupLock is taken before m_mutex; code that needs both has to keep this order or two
    // threads can block each other.
    QMutexLocker setup(&setupLock);
    QMutexLocker lock(&m_mutex);
    // A null entry means the table was not filled; throwing here prevents a call through a null
    // pointer.
    if (!sdk().IMV_CreateHandle)
        EX_THROW(Exx::EX_HUARAY, tr("The camera SDK is not loaded."));
    qCInfo(lcX).noquote() << "Creating handle for" << m_userId;
    // The SDK takes the identifier as a plain non-const pointer, so the bytes need a named buffer
    // that outlives the call.
    QByteArray userId = m_userId.toUtf8();
    check(sdk().IMV_CreateHandle(&m_devHandle, CameraSdk::modeByDeviceUserID, userId.data()),
          "IMV_CreateHandle(&m_devHandle, modeByDeviceUserID, m_userId)");
    check(sdk().IMV_Open(m_devHandle), "IMV_Open(m_devHandle)");

    CameraSdk::String selector{};
    CameraSdk::String mode{};
    CameraSdk::String acquisition{};
    // Both rounds of reading fill the same three variables, so the first line logged shows the
    // camera as found and the second shows it after the defaults were set.
    const auto readSymbols = [&] {
        check(sdk().IMV_GetEnumFeatureSymbol(m_devHandle, "TriggerSelector", &selector),
              "IMV_GetEnumFeatureSymbol(m_devHandle, \"TriggerSelector\", &triggerSelector)");
        check(sdk().IMV_GetEnumFeatureSymbol(m_devHandle, "TriggerMode", &mode),
              "IMV_GetEnumFeatureSymbol(m_devHandle, \"TriggerMode\", &triggerMode)");
        check(sdk().IMV_GetEnumFeatureSymbol(m_devHandle, "AcquisitionMode", &acquisition),
              "IMV_GetEnumFeatureSymbol(m_devHandle, \"AcquisitionMode\", &acquisitionMode)");
    };
    readSymbols();
    qCInfo(lcX).noquote() << symbolsLine(selector, mode, acquisition);
    // These defaults come before setUpFeatures(), so a key of the same name in config.ini is
    // written later and has the last word.
    check(sdk().IMV_SetEnumFeatureSymbol(m_devHandle, "TriggerSelector", "FrameStart"),
          "IMV_SetEnumFeatureSymbol(m_devHandle, \"TriggerSelector\", \"FrameStart\")");
    check(sdk().IMV_SetEnumFeatureSymbol(m_devHandle, "TriggerMode", "On"),
          "IMV_SetEnumFeatureSymbol(m_devHandle, \"TriggerMode\", \"On\")");
    check(sdk().IMV_SetEnumFeatureSymbol(m_devHandle, "AcquisitionMode", "Continuous"),
          "IMV_SetEnumFeatureSymbol(m_devHandle, \"AcquisitionMode\", \"Continuous\")");
    // Read before config.ini is applied: the symbols line logged below shows the defaults, while
    // dumpFeature() queries the camera again and shows what the file made of them.
    readSymbols();
    setUpFeatures();
    qCInfo(lcX).noquote() << m_userId << symbolsLine(selector, mode, acquisition);
    // dumpFeature() reads through check(), so a feature that reports a type but cannot be read
    // ends _init() here, before the callback is attached.
    for (const char *name : {"Gain", "GainRaw", "Gamma", "Width", "TriggerSelector", "TriggerMode",
                             "AcquisitionMode", "ExposureTime"})
        dumpFeature(name);
    // The SDK hands this pointer back as user with each frame, so the camera object must stay
    // alive as long as frames can arrive.
    check(sdk().IMV_AttachGrabbing(m_devHandle, &CameraHuaray::onGetFrame, this),
          "IMV_AttachGrabbing(m_devHandle, onGetFrame, this)");
}

// The camera's own group of config.ini, read as the file stands: the environment
// overrides of the configuration are for the machine's keys, not the camera's features.
void CameraHuaray::setUpFeatures()
{
    // Without a Sys object the folder is empty and the path is relative to the working directory.
    const QString folder = objectRegistry.sys ? objectRegistry.sys->pathLib() : QString();
    const ConfigIni ini(QDir(folder).filePath(QStringLiteral("config.ini")));
    for (const QString &key : ini.keys(m_userId)) {
        const QByteArray name = key.toUtf8();
        // A name the camera does not know leaves the type as it was: undefined, so the key
        // is skipped rather than taken for whatever the variable happened to hold.
        std::uint32_t type = CameraSdk::featureUndefined;
        sdk().IMV_GetFeatureType(m_devHandle, name.constData(), &type);
        const QString value = ini.text(m_userId, key);
        // The camera's own answer about the type decides how the text is converted. The setters'
        // return codes are not checked, so a refused value does not stop the keys after it, and
        // the log line shows the text from the file, not what the camera accepted.
        switch (type) {
        case CameraSdk::featureInt:
            // toInt() gives 0 for text that is not a 32-bit decimal integer, so "12.5" writes 0.
            sdk().IMV_SetIntFeatureValue(m_devHandle, name.constData(), std::int64_t(value.toInt()));
            qCInfo(lcX).noquote() << m_userId << key << "(int)=" << value;
            break;
        case CameraSdk::featureDouble:
            sdk().IMV_SetDoubleFeatureValue(m_devHandle, name.constData(), value.toDouble());
            qCInfo(lcX).noquote() << m_userId << key << "(double)=" << value;
            break;
        case CameraSdk::featureEnum:
            sdk().IMV_SetEnumFeatureSymbol(m_devHandle, name.constData(), value.toUtf8().constData());
            qCInfo(lcX).noquote() << m_userId << key << "(enum)=" << value;
            break;
        case CameraSdk::featureBool:
            // QVariant takes an empty text, "0" and "false" in any case as false and other texts
            // as true, so "off" switches the feature on.
            sdk().IMV_SetBoolFeatureValue(m_devHandle, name.constData(), QVariant(value).toBool());
            qCInfo(lcX).noquote() << m_userId << key << "(bool)=" << value;
            break;
        case CameraSdk::featureString:
            sdk().IMV_SetStringFeatureValue(m_devHandle, name.constData(), value.toUtf8().constData());
            qCInfo(lcX).noquote() << m_userId << key << "(string)=" << value;
            break;
        // Commands, groups and registers hold no value that a key could set here; they are logged
        // and the loop goes on.
        case CameraSdk::featureCommand:
            qCWarning(lcX).noquote() << m_userId << "unsupported command key;";
            break;
        case CameraSdk::featureGroup:
            qCWarning(lcX).noquote() << m_userId << "unsupported group key;";
            break;
        case CameraSdk::featureReg:
            qCWarning(lcX).noquote() << m_userId << "unsupported reg key;";
            break;
        case CameraSdk::featureUndefined:
            qCWarning(lcX).noquote() << m_userId << "undefined key;";
            break;
        default:
            break;
        }
    }
}

// Logs one feature with its value, its limits or entries where the type has them, and its access
// flags. _init() calls it with m_mutex held, so it must not lock.
void CameraHuaray::dumpFeature(const char *name)
{
    const CameraSdk::Handle handle = m_devHandle;
    std::uint32_t type = CameraSdk::featureUndefined;
    sdk().IMV_GetFeatureType(handle, name, &type);
    const auto access = [&] {
        // Works for the five queries alike because they share one signature; the bool becomes 1 or
        // 0 for the text.
        const auto bit = [&](auto query) { return query(handle, name) ? 1 : 0; };
        const int available = bit(sdk().IMV_FeatureIsAvailable);
        const int readable = bit(sdk().IMV_FeatureIsReadable);
        const int writeable = bit(sdk().IMV_FeatureIsWriteable);
        const int streamable = bit(sdk().IMV_FeatureIsStreamable);
        const int valid = bit(sdk().IMV_FeatureIsValid);
        return QStringLiteral("available: %1, readable: %2, writeable: %3, streamable: %4, valid: %5; ")
            .arg(available)
            .arg(readable)
            .arg(writeable)
            .arg(streamable)
            .arg(valid);
    };
    const QString feature = QString::fromLatin1(name);
    QString text;
    switch (type) {
    case CameraSdk::featureInt: {
        std::int64_t valueMax = 0;
        std::int64_t valueMin = 0;
        std::int64_t value = 0;
        check(sdk().IMV_GetIntFeatureMax(handle, name, &valueMax),
              "IMV_GetIntFeatureMax(handle, name.c_str(), &valueMax)");
        check(sdk().IMV_GetIntFeatureMin(handle, name, &valueMin),
              "IMV_GetIntFeatureMin(handle, name.c_str(), &valueMin)");
        check(sdk().IMV_GetIntFeatureValue(handle, name, &value),
              "IMV_GetIntFeatureValue(handle, name.c_str(), &value)");
        text = QStringLiteral("%1 min: %2, max: %3, value: %4; %5")
                   .arg(feature)
                   .arg(qint64(valueMin))
                   .arg(qint64(valueMax))
                   .arg(qint64(value))
                   .arg(access());
        break;
    }
    case CameraSdk::featureDouble: {
        double valueMax = 0;
        double valueMin = 0;
        double value = 0;
        check(sdk().IMV_GetDoubleFeatureMax(handle, name, &valueMax),
              "IMV_GetDoubleFeatureMax(handle, name.c_str(), &valueMax)");
        check(sdk().IMV_GetDoubleFeatureMin(handle, name, &valueMin),
              "IMV_GetDoubleFeatureMin(handle, name.c_str(), &valueMin)");
        check(sdk().IMV_GetDoubleFeatureValue(handle, name, &value),
              "IMV_GetDoubleFeatureValue(handle, name.c_str(), &value)");
        text = QStringLiteral("%1 min: %2, max: %3, value: %4; %5")
                   .arg(feature)
                   .arg(valueMin, 0, 'g')
                   .arg(valueMax, 0, 'g')
                   .arg(value, 0, 'g')
                   .arg(access());
        break;
    }
    case CameraSdk::featureEnum: {
        std::uint32_t entryNum = 0;
        check(sdk().IMV_GetEnumFeatureEntryNum(handle, name, &entryNum),
              "IMV_GetEnumFeatureEntryNum(handle, name.c_str(), &entryNum)");
        text = QStringLiteral("%1, entryNum: %2; \n").arg(feature).arg(entryNum);
        if (entryNum > maxEnumEntries) {
            // A count no camera has: nothing is allocated for it.
            text +=
                QStringLiteral("%1, entries not listed: more than %2; \n").arg(feature).arg(maxEnumEntries);
        } else if (entryNum > 0) {
            // The array form of make_unique zeroes the entries, so one the SDK leaves unfilled
            // prints as an empty name with value 0.
            auto entries = std::make_unique<CameraSdk::EnumEntryInfo[]>(entryNum);
            // The SDK wants the size in bytes, not the number of entries: 3 entries give 3 * 264 =
            // 792. The limit above keeps the product at 1024 * 264 = 270336 at most, far inside 32
            // bits.
            CameraSdk::EnumEntryList list{std::uint32_t(entryNum * sizeof(CameraSdk::EnumEntryInfo)),
                                          entries.get()};
            check(sdk().IMV_GetEnumFeatureEntrys(handle, name, &list),
                  "IMV_GetEnumFeatureEntrys(handle, name.c_str(), &enumEntryList)");
            for (std::uint32_t i = 0; i < entryNum; ++i) {
                text += QStringLiteral("%1, entry index: %2, name: %3, value: %4; \n")
                            .arg(feature)
                            .arg(i)
                            .arg(CameraSdk::fieldText(entries[i].name))
                            .arg(quint64(entries[i].value));
            }
        }
        CameraSdk::String symbol{};
        check(sdk().IMV_GetEnumFeatureSymbol(handle, name, &symbol),
              "IMV_GetEnumFeatureSymbol(handle, name.c_str(), &enumSymbol)");
        text += QStringLiteral("%1 value: %2; ").arg(feature, CameraSdk::fieldText(symbol.str)) + access();
        break;
    }
    case CameraSdk::featureBool: {
        bool value = false;
        const int rc = sdk().IMV_GetBoolFeatureValue(handle, name, &value);
        // check() is entered only on a failure, so this read leaves no OK line in the log.
        if (rc != 0)
            check(rc, "IMV_GetBoolFeatureValue(handle, name.c_str(), &value)");
        text = QStringLiteral("%1 value: %2; ").arg(feature).arg(value ? 1 : 0) + access();
        break;
    }
    case CameraSdk::featureString: {
        CameraSdk::String value{};
        check(sdk().IMV_GetStringFeatureValue(handle, name, &value),
              "IMV_GetStringFeatureValue(handle, name.c_str(), &value)");
        text = QStringLiteral("%1 value: %2; ").arg(feature, CameraSdk::fieldText(value.str)) + access();
        break;
    }
    case CameraSdk::featureCommand:
        text = QStringLiteral("%1 is command; ").arg(feature) + access();
        break;
    case CameraSdk::featureReg:
        text = QStringLiteral("%1 is reg; ").arg(feature) + access();
        break;
    case CameraSdk::featureGroup:
        text = QStringLiteral("%1 is group; ").arg(feature);
        break;
    case CameraSdk::featureUndefined:
        text = QStringLiteral("%1 is undefined; ").arg(feature);
        break;
    // A type outside the known values logs nothing at all.
    default:
        return;
    }
    qCInfo(lcX).noquote() << m_userId << text;
}

// Sets exposure, then trigger source, then grabbing, and starts the timer last, so no trigger
// command goes out before the camera grabs. If a checked step fails, the exception leaves the
// timer stopped.
void CameraHuaray::_startSoft()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_mutex);
    qCInfo(lcX).noquote() << m_userId << "Starting soft";
    if (!m_devHandle) {
        qCCritical(lcX).noquote() << QStringLiteral("camera %1, not working.").arg(m_userId);
        return;
    }
    // Not checked: a refused exposure time does not keep the camera from starting.
    sdk().IMV_SetDoubleFeatureValue(m_devHandle, "ExposureTime", double(m_exposureTime));
    qCInfo(lcX).noquote() << m_userId << "Soft ExposureTime:" << m_exposureTime;
    check(sdk().IMV_SetEnumFeatureSymbol(m_devHandle, "TriggerSource", "Software"),
          "IMV_SetEnumFeatureSymbol(m_devHandle, \"TriggerSource\", \"Software\")");
    check(sdk().IMV_StartGrabbing(m_devHandle), "IMV_StartGrabbing(m_devHandle)");
    // One trigger every 66 ms is about 15 frames a second.
    m_timer->start(66);
    setIsHardTrigger(false);
}

// Differs from _startSoft() in that the camera waits for rising edges on Line1 and no timer runs.
// It does not stop m_timer itself, so a soft run has to be ended through _stop() first, or
// software trigger commands would go on.
void CameraHuaray::_startHard()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_mutex);
    qCInfo(lcX).noquote() << m_userId << "Starting hard";
    if (!m_devHandle) {
        qCCritical(lcX).noquote() << QStringLiteral("camera %1, not working.").arg(m_userId);
        return;
    }
    sdk().IMV_SetDoubleFeatureValue(m_devHandle, "ExposureTime", double(m_exposureTime));
    qCInfo(lcX).noquote() << m_userId << "Hard ExposureTime:" << m_exposureTime;
    check(sdk().IMV_SetEnumFeatureSymbol(m_devHandle, "TriggerSource", "Line1"),
          "IMV_SetEnumFeatureSymbol(m_devHandle, \"TriggerSource\", \"Line1\")");
    check(sdk().IMV_SetEnumFeatureSymbol(m_devHandle, "TriggerActivation", "RisingEdge"),
          "IMV_SetEnumFeatureSymbol(m_devHandle, \"TriggerActivation\", \"RisingEdge\")");
    check(sdk().IMV_StartGrabbing(m_devHandle), "IMV_StartGrabbing(m_devHandle)");
    setIsHardTrigger(true);
}

// Without a handle this only warns, so a stop before _init() or after _uninit() does not throw.
void CameraHuaray::_stop()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_mutex);
    if (!m_devHandle) {
        notWorking();
        return;
    }
    // The timer stops before the grabbing does, so no trigger is sent to a camera that no longer
    // grabs, even when the SDK call fails.
    if (m_timer->isActive())
        m_timer->stop();
    check(sdk().IMV_StopGrabbing(m_devHandle), "IMV_StopGrabbing(m_devHandle)");
}

void CameraHuaray::_uninit()
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_mutex);
    // Nothing was ever opened without the SDK.
    if (!sdk().IMV_Close)
        return;
    check(sdk().IMV_Close(m_devHandle), "IMV_Close(m_devHandle)");
    check(sdk().IMV_DestroyHandle(m_devHandle), "IMV_DestroyHandle(m_devHandle)");
    // The null handle sends later starts, stops and ticks into their early returns instead of into
    // the SDK with a destroyed handle.
    m_devHandle = nullptr;
}

void CameraHuaray::_exTime(double time)
{
    ENTRY_TRACE();
    QMutexLocker lock(&m_mutex);
    // Kept even when it cannot be applied now: the next start applies it.
    m_exposureTime = float(time);
    if (!m_devHandle) {
        notWorking();
        return;
    }
    // A refused value passes through check(), which also stops m_timer, so a soft run then gets no
    // further triggers until _startSoft() runs again.
    XRAY_CATCH(check(sdk().IMV_SetDoubleFeatureValue(m_devHandle, "ExposureTime", double(m_exposureTime)),
                     "IMV_SetDoubleFeatureValue(m_devHandle, \"ExposureTime\", m_exposureTime)"));
    qCDebug(lcX).noquote() << m_userId << "ExposureTime:" << m_exposureTime;
}

// Sends one software trigger and does not wait for its picture, which arrives separately in
// onGetFrame(). The lock keeps _uninit() from destroying the handle during the command.
void CameraHuaray::onTimeout()
{
    qCDebug(lcX).noquote() << m_userId << "timeout";
    QMutexLocker lock(&m_mutex);
    if (!m_devHandle)
        return;
    qCDebug(lcX).noquote() << m_userId << "triggered";
    // A failure has stopped the timer: software triggering ends until the next start.
    XRAY_CATCH(check(sdk().IMV_ExecuteCommandFeature(m_devHandle, "TriggerSoftware"),
                     "IMV_ExecuteCommandFeature(m_devHandle, \"TriggerSoftware\")"));
}

QImage CameraHuaray::imageFromFrame(const CameraSdk::Frame *frame)
{
    if (!frame) {
        qCCritical(lcX) << "pFrame is NULL";
        return QImage();
    }
    const quint32 width = frame->width;
    const quint32 height = frame->height;
    // Besides catching empty records, the upper limit keeps the row arithmetic and the conversions
    // to int below from overflowing.
    if (!frame->pData || width == 0 || height == 0 || width > maxSensorSide || height > maxSensorSide) {
        qCCritical(lcX).noquote() << QStringLiteral("frame record refused: pixels %1, width %2, height %3")
                                         .arg(frame->pData ? QStringLiteral("set") : QStringLiteral("null"))
                                         .arg(width)
                                         .arg(height);
        return QImage();
    }
    // Rows are taken as padded to a multiple of 4 bytes: a width of 1026 gives 1029 / 4 * 4 =
    // 1028, and a width of 1024 stays 1024.
    const qsizetype rowLength = qsizetype((width + 3) / 4 * 4);
    // This image only wraps the SDK's buffer, one byte per pixel, hence the copy that follows. For
    // a width of 2448 the window starts at column 2447 / 2 - 511 = 712 and ends at 1735; a width
    // of 640 starts it at 319 - 511 = -192, which leaves a black margin on both sides.
    const QImage sensor(frame->pData, int(width), int(height), rowLength, QImage::Format_Grayscale8);
    // copy() makes the window its own and fills what lies outside the sensor with 0.
    return sensor.copy(int((width - 1) / 2) - 511, int((height - 1) / 2) - 511, 1024, 1024);
}

// Chooses the signal by camera and mode: the upper camera sends newFrame in either mode and leaves
// huaFrameCount alone, another camera sends newFrameWithId in hard mode and newFrame in soft mode.
// Signals leave on the calling thread, so a directly connected slot runs there and holds up the
// callback.
void CameraHuaray::onGetFrame(CameraSdk::Frame *frame, void *user)
{
    auto *camera = static_cast<CameraHuaray *>(user);
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A refused record gives a null image that is still emitted and, in hard mode, still counted,
    // so the frames after it keep their nozzle numbers. Receivers have to expect null images.
    QImage image = imageFromFrame(frame);
    const Config *config = objectRegistry.config;
    if (config && camera->m_userId == config->upperCameraId()) {
        // The upper camera is mounted turned; a quarter turn back puts the top-right
        // pixel of the window at the top left.
        if (!image.isNull())
            image = image.transformed(QTransform().rotate(-90));
        emit camera->newFrame(image);
    } else if (camera->m_isHardTrigger.load()) {
        // The nozzle follows from the frames counted so far, not from the card's count, which
        // serves only to report a mismatch. At a count of 1 the frame goes out for nozzle 3 and
        // the next one for nozzle 2. This class never resets the counter, so its value at the
        // start of a pass decides the numbering.
        const qint32 expected = huaFrameCount.load();
        const qint32 count = cardTriggerCount();
        if (count != expected)
            qCCritical(lcX) << "Frame dropped! expected" << expected << ", got" << count;
        emit camera->newFrameWithId(image, 4 - expected);
        qCDebug(lcX) << "frame proc" << stopwatch.elapsed() << "ms"
                     << "huaFrameCount" << expected;
        // Counted after the signal, so a directly connected slot still sees the number that
        // belongs to this frame.
        huaFrameCount.fetch_add(1);
    } else {
        emit camera->newFrame(image);
    }
}
