// Our stand-in for the camera SDK, built as a shared library named like the vendor's
// and placed in a test installation folder. It exports the SDK's entry points, behaves
// as the cameras rely on for the ones the program calls, answers -113 for the others,
// records every call, and serves synthetic frames from a thread of its own.
//
// Configured by the tests through the fakeImv_ functions, or, for a whole program run,
// through the environment when first used:
//   FAKE_IMV_DEVICES  "type|key|userId|serial|vendor|model;..."
//   FAKE_IMV_FAIL     "entry=code,..."
//   FAKE_IMV_SENSOR   "widthxheight"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Plays a camera driver behind a C interface, with one mutex guarding the settings, the device
// list and the live cameras. The IMV_ calls take that mutex and log themselves through enter,
// which also supplies a forced failure or the answer for a lost connection. A caller creates a
// handle by user id, opens it, attaches a callback and starts grabbing; triggers then raise a
// count that the camera's own thread turns into frames. Stopping, closing and destroying join that
// thread with the mutex released, because the thread needs the mutex to see the stop request.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The records as the SDK exchanges them, written from their byte layout.
struct ImvString {
    char str[256];
};
// One entry takes 8 + 256 = 264 bytes, the unit in which IMV_GetEnumFeatureEntrys measures the
// caller's buffer.
struct ImvEnumEntryInfo {
    std::uint64_t value;
    char name[256];
};
// The caller owns the entries and gives their room in bytes, not as a number of entries.
struct ImvEnumEntryList {
    std::uint32_t bufferSize;
    ImvEnumEntryInfo *entries;
};
struct ImvFrame {
    void *frameHandle;
    unsigned char *pData; // byte 8
    std::uint64_t frameId;
    std::uint32_t size;
    std::uint32_t width;  // byte 28
    std::uint32_t height; // byte 32
    std::uint32_t pixelFormat;
    std::uint64_t timeStamp;
    std::uint32_t reserved[16];
};
// Breaks the build if a field is moved, or if pointers are not 8 bytes wide: with 4-byte pointers
// pData would land on byte 4.
static_assert(offsetof(ImvFrame, pData) == 8 && offsetof(ImvFrame, width) == 28 &&
              offsetof(ImvFrame, height) == 32);
struct ImvDeviceInfo {
    std::int32_t cameraType;
    char key[256];
    char userId[256];
    char serial[256];
    char vendor[256];
    char model[256];
};
// The info pointer is lent, not copied: it points into the devices vector and the caller must not
// free it.
struct ImvDeviceList {
    std::uint32_t count;
    ImvDeviceInfo *info;
};
using FrameCallback = void (*)(ImvFrame *, void *);

// Tests pass these same values to fakeImv_addFeature. None may be 0, which featureOf takes to mean
// any type.
constexpr std::uint32_t typeInt = 0x10000000;
constexpr std::uint32_t typeDouble = 0x20000000;
constexpr std::uint32_t typeEnum = 0x30000000;
constexpr std::uint32_t typeBool = 0x40000000;
constexpr std::uint32_t typeString = 0x50000000;
constexpr std::uint32_t typeCommand = 0x60000000;

// Zero also means "go on" in enter, so forcing the code 0 on an entry removes its failure.
constexpr int ok = 0;
constexpr int errGeneric = -101;
constexpr int errHandle = -102;
constexpr int errParameter = -103;
constexpr int errResource = -106;
constexpr int errType = -110;
constexpr int errRange = -112;
constexpr int errNotSupported = -113;

// One record serves all types: the type field tells which of the value members counts, and the
// typed entries check it before they touch one. A command uses none of them.
struct Feature {
    std::uint32_t type = 0;
    std::int64_t i = 0, iMin = 0, iMax = 0;
    double d = 0, dMin = 0, dMax = 0;
    bool b = false;
    std::string s; // a text, or an enumeration's current symbol
    std::vector<std::string> symbols;
};

// The handle given to the caller is the address of one of these. All fields are guarded by
// stateMutex, and wake is waited on with that same mutex. The grabber must be joined before the
// object is deleted, as its thread keeps a plain pointer to it.
struct Camera {
    std::string userId;
    int number = 0;
    bool open = false;
    std::map<std::string, Feature> features;
    FrameCallback callback = nullptr;
    void *user = nullptr;
    bool grabbing = false;
    bool stopping = false;
    int pending = 0;
    std::thread grabber;
    std::condition_variable wake;
};

// Guards the variables below, apart from the atomic counter and the once flag. It is not
// recursive, so a helper that locks it must be called with it free.
std::mutex stateMutex;
std::vector<ImvDeviceInfo> devices;
std::map<std::string, int> failures;
std::map<std::string, Feature> extraFeatures;
// Owns the live cameras, and is also the test of whether a handle is valid: a handle is looked up
// here by address before it is dereferenced.
std::set<Camera *> cameras;
std::string record;
// Keeps the text last handed out by fakeImv_takeCalls alive after the lock is released.
std::string taken;
unsigned sensorWidth = 1280;
unsigned sensorHeight = 1024;
bool connected = true;
int dropping = 0;
// Not set back by fakeImv_reset, so a number in the call record is not used again for a later
// camera.
int handleNumbers = 0;
std::atomic<int> delivered{0};
std::once_flag environmentRead;

// Cuts the text to 255 characters so that the last byte stays zero: a text of 300 characters loses
// its final 45.
void copyText(char (&field)[256], const std::string &text)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

// The caller holds the state lock. Appending may move the vector's storage, which ends the
// validity of pointers given out earlier by IMV_EnumDevices.
void addDeviceLocked(int type, const std::string &key, const std::string &userId, const std::string &serial,
                     const std::string &vendor, const std::string &model)
{
    ImvDeviceInfo info{};
    info.cameraType = type;
    copyText(info.key, key);
    copyText(info.userId, userId);
    copyText(info.serial, serial);
    copyText(info.vendor, vendor);
    copyText(info.model, model);
    devices.push_back(info);
}

// Empty parts in the middle are kept but one at the end is not: "a||b" gives three parts, "a|"
// gives one, and an empty text gives none.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Called once, by the first entry, which holds the state lock.
void readEnvironment()
{
    if (const char *list = std::getenv("FAKE_IMV_DEVICES")) {
        for (const std::string &device : split(list, ';')) {
            std::vector<std::string> f = split(device, '|');
            // Fields left out at the end become empty texts, so "1|k" is a device of type 1 with
            // key "k" and four empty fields. A blank item between two semicolons gets an empty
            // type and is skipped below.
            f.resize(6);
            if (!f[0].empty())
                addDeviceLocked(std::atoi(f[0].c_str()), f[1], f[2], f[3], f[4], f[5]);
        }
    }
    if (const char *list = std::getenv("FAKE_IMV_FAIL")) {
        for (const std::string &item : split(list, ',')) {
            // For "IMV_Open=-101" the sign is at index 8: the name is the 8 characters before it
            // and the code is read from the character after it. Items without a sign are ignored.
            const auto at = item.find('=');
            if (at != std::string::npos)
                failures[item.substr(0, at)] = std::atoi(item.c_str() + at + 1);
        }
    }
    // A number that does not parse leaves its variable alone, so "640" changes the width and keeps
    // the height.
    if (const char *sensor = std::getenv("FAKE_IMV_SENSOR"))
        std::sscanf(sensor, "%ux%u", &sensorWidth, &sensorHeight);
}

// Writes a double as it appears in the call record, with six significant digits: 12.5 gives "12.5"
// and 1234567 gives "1.23457e+06". Tests that compare recorded values must expect this rounding.
std::string text(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Names a handle for the record by its number, since addresses differ from run to run. The number
// is read after the lookup has shown that the camera is live; a destroyed handle is just compared
// by address.
std::string handleName(void *handle)
{
    Camera *camera = static_cast<Camera *>(handle);
    if (!handle)
        return "null";
    if (!cameras.count(camera))
        return "stale";
    return "h" + std::to_string(camera->number);
}

// Records the call; then the answer a test forced on the entry, or 0 to go on.
template <typename... Args> int enter(const char *name, const Args &...args)
{
    // Read here rather than at load time, and under the state lock the caller holds, because
    // readEnvironment changes the shared lists without locking.
    std::call_once(environmentRead, readEnvironment);
    // The line is written before the outcome is known, so refused calls are recorded too, for
    // example "IMV_Open h1".
    record += name;
    ((record += ' ', record += args), ...);
    record += '\n';
    // A forced code comes before the connection check, so a test can choose the error seen even
    // while disconnected.
    const auto failure = failures.find(name);
    if (failure != failures.end() && failure->second != 0)
        return failure->second;
    return connected ? ok : errResource;
}

// Gives null for a null, unknown or destroyed handle. Call it with the state lock held, and use
// the result no longer than the lock unless the handle is known to stay alive.
Camera *cameraOf(void *handle)
{
    Camera *camera = static_cast<Camera *>(handle);
    return cameras.count(camera) ? camera : nullptr;
}

Feature enumFeature(std::vector<std::string> symbols, const std::string &current)
{
    Feature f;
    f.type = typeEnum;
    f.symbols = std::move(symbols);
    f.s = current;
    return f;
}

Feature intFeature(std::int64_t value, std::int64_t min, std::int64_t max)
{
    Feature f;
    f.type = typeInt;
    f.i = value;
    f.iMin = min;
    f.iMax = max;
    return f;
}

Feature doubleFeature(double value, double min, double max)
{
    Feature f;
    f.type = typeDouble;
    f.d = value;
    f.dMin = min;
    f.dMax = max;
    return f;
}

// Builds a new camera's starting values. The trigger mode starts as "Off", so the camera yields no
// frame until the program turns it on. The Width limit is taken from the sensor now; a later
// fakeImv_setSensor does not change it for this camera.
std::map<std::string, Feature> cameraFeatures(const std::string &userId)
{
    std::map<std::string, Feature> features;
    features["TriggerSelector"] = enumFeature({"AcquisitionStart", "FrameStart"}, "FrameStart");
    features["TriggerMode"] = enumFeature({"Off", "On"}, "Off");
    features["AcquisitionMode"] = enumFeature({"Continuous", "SingleFrame", "MultiFrame"}, "SingleFrame");
    features["TriggerSource"] = enumFeature({"Software", "Line1", "Line2"}, "Software");
    features["TriggerActivation"] = enumFeature({"RisingEdge", "FallingEdge"}, "RisingEdge");
    features["Gain"] = doubleFeature(1.0, 1.0, 32.0);
    features["GainRaw"] = intFeature(0, 0, 255);
    features["Gamma"] = doubleFeature(1.0, 0.0, 4.0);
    features["Width"] = intFeature(sensorWidth, 16, sensorWidth);
    features["ExposureTime"] = doubleFeature(10000.0, 1.0, 1000000.0);
    Feature command;
    command.type = typeCommand;
    features["TriggerSoftware"] = command;
    Feature id;
    id.type = typeString;
    id.s = userId;
    features["DeviceUserID"] = id;
    // Comes last so that a feature added by a test replaces a built-in one of the same name.
    for (const auto &[name, feature] : extraFeatures)
        features[name] = feature;
    return features;
}

// Called with the state lock held.
Feature *featureOf(void *handle, const char *name, std::uint32_t type, int &rc)
{
    Camera *camera = cameraOf(handle);
    // Features can be reached just between open and close; outside that the answer is the same as
    // for a bad handle.
    if (!camera || !camera->open) {
        rc = errHandle;
        return nullptr;
    }
    // A null name is looked up as an empty text, because a std::string must not be built from
    // null.
    const auto it = camera->features.find(name ? name : "");
    if (it == camera->features.end()) {
        rc = errParameter;
        return nullptr;
    }
    // The type is checked after the name, so a caller can tell an unknown feature (-103) from one
    // of another type (-110).
    if (type != 0 && it->second.type != type) {
        rc = errType;
        return nullptr;
    }
    rc = ok;
    return &it->second;
}

// The course of every feature entry: record the call, give a forced answer, find the
// handle's feature of the type asked (0: any), then let the entry use it.
template <typename Use>
int withFeature(const char *entry, void *handle, const char *name, std::uint32_t type,
                const std::optional<std::string> &argument, Use use)
{
    // Held until use returns, so use may change the feature and call trigger, but must not call an
    // entry or stopGrabbing, which would lock again.
    std::lock_guard<std::mutex> lock(stateMutex);
    const std::string feature = name ? name : "";
    // An absent argument adds nothing to the record, while an empty one still adds its separating
    // space. This keeps setting a text to "" distinct from a call that has no value.
    const int forced = argument ? enter(entry, handleName(handle), feature, *argument)
                                : enter(entry, handleName(handle), feature);
    if (forced != ok)
        return forced;
    int rc = ok;
    Feature *f = featureOf(handle, name, type, rc);
    // The feature stays valid during use because the lock keeps the camera and its map in place.
    return f ? use(*f) : rc;
}

// The sensor's picture in a buffer of its own, rows padded to 4 bytes.
std::vector<unsigned char> makeImage(unsigned width, unsigned height)
{
    // Rounds up to a multiple of 4: a width of 1278 gives (1278 + 3) / 4 = 320, times 4 = 1280
    // bytes a row. A reader that steps by the width alone would see a skewed picture.
    const unsigned row = (width + 3) / 4 * 4;
    std::vector<unsigned char> pixels(std::size_t(row) * height, 0xee);
    // The pattern depends on both coordinates, so tests can check single pixels: at x = 100, y =
    // 10 the value is (300 + 70) % 251 = 119. Padding bytes keep 0xee.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            pixels[std::size_t(y) * row + x] = (unsigned char)((x * 3 + y * 7) % 251);
    return pixels;
}

// Runs while the camera grabs: one frame per trigger, delivered without any lock held.
void grab(Camera *camera)
{
    std::uint64_t frameId = 0;
    std::unique_lock<std::mutex> lock(stateMutex);
    for (;;) {
        // The wait releases the lock while it sleeps. The condition is tested before sleeping, so
        // a trigger that came before the thread got here is not lost.
        camera->wake.wait(lock, [camera] { return camera->stopping || camera->pending > 0; });
        // Stopping is looked at before the count, so triggers still waiting are given up, not
        // delivered.
        if (camera->stopping)
            return;
        --camera->pending;
        if (!connected)
            continue;
        // Size, callback and user pointer are copied under the lock and used after its release. A
        // change made meanwhile takes effect from the next frame.
        const unsigned width = sensorWidth;
        const unsigned height = sensorHeight;
        const FrameCallback callback = camera->callback;
        void *const user = camera->user;
        // The callback may call back into the entries that take the state lock, so it must run
        // without it; drawing the picture also need not hold up other threads.
        lock.unlock();
        std::vector<unsigned char> pixels = makeImage(width, height);
        // The frame and its pixels live until the end of this pass, so the callback must copy what
        // it wants to keep.
        ImvFrame frame{};
        frame.frameHandle = &frame;
        frame.pData = pixels.data();
        // Numbers start at 1 with each start of grabbing. A dropped trigger uses up no number, so
        // it leaves no gap.
        frame.frameId = ++frameId;
        // Counts the padding: a 1278 by 1024 picture has 1280 * 1024 = 1310720 bytes, while the
        // width stays 1278.
        frame.size = std::uint32_t(pixels.size());
        frame.width = width;
        frame.height = height;
        if (callback)
            callback(&frame, user);
        // Raised after the callback has returned, so whoever sees the new count knows that the
        // callback for that frame is done.
        ++delivered;
        lock.lock();
    }
}

// Called with the state lock held.
void trigger(Camera *camera)
{
    // Checked before the drops, so a trigger to a camera that is not grabbing does not use one up.
    if (!camera->grabbing)
        return;
    if (dropping > 0) {
        --dropping;
        return;
    }
    // A count rather than a flag: three triggers during one slow callback still give three frames.
    ++camera->pending;
    camera->wake.notify_all();
}

// Ends the camera's grabbing thread; called without the state lock.
void stopGrabbing(Camera *camera)
{
    // Takes the thread over from the camera, so that the join can happen outside the lock and the
    // camera is left with an empty thread object, which a later start may assign to.
    std::thread grabber;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (!camera->grabbing)
            return;
        // Cleared under the lock, so a second call finds nothing to stop and later triggers are
        // ignored.
        camera->grabbing = false;
        camera->stopping = true;
        camera->pending = 0;
        camera->wake.notify_all();
        grabber = std::move(camera->grabber);
    }
    // Waits for a callback that is still running. It must therefore not be reached from that
    // callback, where the thread would join itself, nor by a caller holding a lock the callback
    // wants.
    if (grabber.joinable())
        grabber.join();
}

} // namespace

// ---- The switch board ----

FAKE_EXPORT void fakeImv_reset()
{
    // Uses up the once flag with an empty action: if no entry has run yet, the environment is then
    // not read at all and the test starts from the defaults set below.
    std::call_once(environmentRead, [] {});
    std::vector<Camera *> all;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // The set is copied because stopGrabbing takes the lock itself, once for each camera.
        all.assign(cameras.begin(), cameras.end());
    }
    for (Camera *camera : all)
        stopGrabbing(camera);
    std::lock_guard<std::mutex> lock(stateMutex);
    // Deleted after all threads have been joined. Handles the program still holds are stale from
    // here on.
    for (Camera *camera : all)
        delete camera;
    cameras.clear();
    devices.clear();
    failures.clear();
    extraFeatures.clear();
    record.clear();
    sensorWidth = 1280;
    sensorHeight = 1024;
    connected = true;
    dropping = 0;
    delivered = 0;
}

// None of the texts may be null. The user id is what IMV_CreateHandle searches for, so it should
// differ between devices.
FAKE_EXPORT void fakeImv_addDevice(int type, const char *key, const char *userId, const char *serial,
                                   const char *vendor, const char *model)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    addDeviceLocked(type, key, userId, serial, vendor, model);
}

// The code stays in force for each later call until it is set to 0 or fakeImv_reset runs.
FAKE_EXPORT void fakeImv_failEntry(const char *name, int code)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    failures[name] = code;
}

// Applies to frames begun after this call, also on cameras already grabbing.
FAKE_EXPORT void fakeImv_setSensor(unsigned width, unsigned height)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    sensorWidth = width;
    sensorHeight = height;
}

// While off, enter answers -106 where no other code is forced. That holds for stop, close and
// destroy as well, so a handle outlives a refused destroy.
FAKE_EXPORT void fakeImv_setConnected(bool on)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    connected = on;
    // Frames not yet begun are lost with the connection and do not turn up when it returns.
    if (!on)
        for (Camera *camera : cameras)
            camera->pending = 0;
}

// Sets the number of coming triggers to swallow, shared by all cameras: with n = 2 and two cameras
// grabbing on Line1, a single pulse uses up both. The program still gets a success answer for a
// swallowed software trigger.
FAKE_EXPORT void fakeImv_dropTriggers(int n)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    dropping = n;
}

// Acts as one rising pulse on the input line, reaching each camera set up for it. A pulse leaves
// no line in the call record, as it is not a call by the program.
FAKE_EXPORT void fakeImv_raiseLine1()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!connected)
        return;
    for (Camera *camera : cameras) {
        const Feature &mode = camera->features["TriggerMode"];
        const Feature &source = camera->features["TriggerSource"];
        const Feature &edge = camera->features["TriggerActivation"];
        if (mode.s == "On" && source.s == "Line1" && edge.s == "RisingEdge")
            trigger(camera);
    }
}

FAKE_EXPORT void fakeImv_addFeature(const char *name, unsigned type, const char *value)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    Feature f;
    f.type = type;
    // Wide limits let a test set nearly any number; the starting value itself is not checked
    // against them.
    f.iMin = -1000000;
    f.iMax = 1000000;
    f.dMin = -1e9;
    f.dMax = 1e9;
    if (type == typeEnum) {
        // For an enumeration the value lists the symbols, and the first is the current one:
        // "Low|High" starts at "Low".
        f.symbols = split(value, '|');
        f.s = f.symbols.empty() ? std::string() : f.symbols.front();
    } else {
        // The text is read in every form at once, and the type decides which one is used. A text
        // that is not a number gives 0.
        f.s = value;
        f.i = std::atoll(value);
        f.d = std::atof(value);
        f.b = f.s == "true" || f.s == "1";
    }
    // Stored for cameras created later, then put into the live ones, where it replaces the current
    // value of a feature with the same name.
    extraFeatures[name] = f;
    for (Camera *camera : cameras)
        camera->features[name] = f;
}

// Hands over the calls recorded since the last take, one to a line, and starts afresh. The pointer
// holds until the next take, so the caller should copy the text before that.
FAKE_EXPORT const char *fakeImv_takeCalls()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    taken.swap(record);
    record.clear();
    return taken.c_str();
}

FAKE_EXPORT int fakeImv_framesDelivered()
{
    return delivered.load();
}

// Lets a test check that the program destroyed each handle it created: the count is then back to
// 0.
FAKE_EXPORT int fakeImv_handleCount()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return int(cameras.size());
}

// ---- The entries the program calls ----

FAKE_EXPORT int IMV_EnumDevices(ImvDeviceList *list, unsigned int interfaceType)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (const int rc = enter("IMV_EnumDevices", std::to_string(interfaceType)); rc != ok)
        return rc;
    if (!list)
        return errParameter;
    // The list points at the shared records, so it holds until a device is added or fakeImv_reset
    // clears them.
    list->count = std::uint32_t(devices.size());
    list->info = devices.empty() ? nullptr : devices.data();
    return ok;
}

FAKE_EXPORT int IMV_CreateHandle(void **handle, int mode, void *identifier)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    const std::string id = identifier ? static_cast<const char *>(identifier) : "";
    if (const int rc = enter("IMV_CreateHandle", std::to_string(mode), id); rc != ok)
        return rc;
    // Mode 2 is the one accepted here, and its identifier is compared with the devices' user ids,
    // not with their keys.
    if (!handle || mode != 2)
        return errParameter;
    const bool known = std::any_of(devices.begin(), devices.end(),
                                   [&id](const ImvDeviceInfo &info) { return id == info.userId; });
    if (!known)
        return errGeneric;
    // Created after all checks, so a refused call leaves nothing behind and does not touch the
    // caller's pointer.
    auto *camera = new Camera;
    camera->userId = id;
    camera->number = ++handleNumbers;
    camera->features = cameraFeatures(id);
    cameras.insert(camera);
    *handle = camera;
    return ok;
}

FAKE_EXPORT int IMV_DestroyHandle(void *handle)
{
    {
        // The lock ends with this block because stopGrabbing takes it again.
        std::lock_guard<std::mutex> lock(stateMutex);
        if (const int rc = enter("IMV_DestroyHandle", handleName(handle)); rc != ok)
            return rc;
        if (!cameraOf(handle))
            return errHandle;
    }
    Camera *camera = static_cast<Camera *>(handle);
    // Joins before the delete, as the grabbing thread reads the camera until it ends. The program
    // therefore need not stop or close first.
    stopGrabbing(camera);
    std::lock_guard<std::mutex> lock(stateMutex);
    cameras.erase(camera);
    delete camera;
    return ok;
}

#ifndef FAKE_IMV_WITHOUT_OPEN
// Leaves features and callback as they are, so a camera closed and opened again keeps its earlier
// settings.
FAKE_EXPORT int IMV_Open(void *handle)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (const int rc = enter("IMV_Open", handleName(handle)); rc != ok)
        return rc;
    Camera *camera = cameraOf(handle);
    if (!camera)
        return errHandle;
    camera->open = true;
    return ok;
}
#endif

FAKE_EXPORT int IMV_Close(void *handle)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (const int rc = enter("IMV_Close", handleName(handle)); rc != ok)
            return rc;
        if (!cameraOf(handle))
            return errHandle;
    }
    Camera *camera = static_cast<Camera *>(handle);
    // Ends the grabbing before the camera is marked closed, so no frame is delivered once the
    // close has returned.
    stopGrabbing(camera);
    std::lock_guard<std::mutex> lock(stateMutex);
    camera->open = false;
    return ok;
}

FAKE_EXPORT int IMV_StartGrabbing(void *handle)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (const int rc = enter("IMV_StartGrabbing", handleName(handle)); rc != ok)
        return rc;
    Camera *camera = cameraOf(handle);
    if (!camera || !camera->open)
        return errHandle;
    // A second start succeeds without a second thread; assigning over a running std::thread would
    // end the process.
    if (camera->grabbing)
        return ok;
    camera->grabbing = true;
    camera->stopping = false;
    camera->pending = 0;
    // The new thread first waits for the state lock, so it sees the camera after this call has
    // finished with it.
    camera->grabber = std::thread(grab, camera);
    return ok;
}

FAKE_EXPORT int IMV_StopGrabbing(void *handle)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (const int rc = enter("IMV_StopGrabbing", handleName(handle)); rc != ok)
            return rc;
        if (!cameraOf(handle))
            return errHandle;
    }
    // Waits for a frame being delivered, as the camera's callback holds nothing.
    stopGrabbing(static_cast<Camera *>(handle));
    return ok;
}

// Needs an open camera but not a stopped one. The user pointer is passed back untouched with each
// frame and must stay valid until grabbing has stopped.
FAKE_EXPORT int IMV_AttachGrabbing(void *handle, FrameCallback callback, void *user)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    if (const int rc = enter("IMV_AttachGrabbing", handleName(handle)); rc != ok)
        return rc;
    Camera *camera = cameraOf(handle);
    if (!camera || !camera->open)
        return errHandle;
    if (!callback)
        return errParameter;
    camera->callback = callback;
    camera->user = user;
    return ok;
}

#define FAKE_FEATURE_IS(entry)                                                                               \
    FAKE_EXPORT bool entry(void *handle, const char *name)                                                   \
    {                                                                                                        \
        return withFeature(#entry, handle, name, 0, {}, [](Feature &) { return ok; }) == ok;                 \
    }
// These answer alike: true if the open camera has the feature, whatever its type. A forced failure
// or a lost connection gives false.
FAKE_FEATURE_IS(IMV_FeatureIsAvailable)
FAKE_FEATURE_IS(IMV_FeatureIsReadable)
FAKE_FEATURE_IS(IMV_FeatureIsWriteable)
FAKE_FEATURE_IS(IMV_FeatureIsValid)
#undef FAKE_FEATURE_IS

// Nothing this camera has is streamed.
FAKE_EXPORT bool IMV_FeatureIsStreamable(void *handle, const char *name)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Called for the record; its answer is not needed, as the result is the same either way.
    enter("IMV_FeatureIsStreamable", handleName(handle), std::string(name ? name : ""));
    return false;
}

// Asks for type 0, as the caller does not know the type yet; the answer is one of the type
// constants above.
FAKE_EXPORT int IMV_GetFeatureType(void *handle, const char *name, std::uint32_t *type)
{
    return withFeature("IMV_GetFeatureType", handle, name, 0, {}, [type](Feature &f) {
        if (!type)
            return errParameter;
        *type = f.type;
        return ok;
    });
}

#define FAKE_GET(entry, valueType, featureType, member)                                                      \
    FAKE_EXPORT int entry(void *handle, const char *name, valueType *value)                                  \
    {                                                                                                        \
        return withFeature(#entry, handle, name, featureType, {}, [value](Feature &f) {                      \
            if (!value)                                                                                      \
                return errParameter;                                                                         \
            *value = f.member;                                                                               \
            return ok;                                                                                       \
        });                                                                                                  \
    }
// Each getter passes its own type, so reading "Gain" as an integer gives -110 and leaves the
// caller's value alone.
FAKE_GET(IMV_GetIntFeatureValue, std::int64_t, typeInt, i)
FAKE_GET(IMV_GetIntFeatureMin, std::int64_t, typeInt, iMin)
FAKE_GET(IMV_GetIntFeatureMax, std::int64_t, typeInt, iMax)
FAKE_GET(IMV_GetDoubleFeatureValue, double, typeDouble, d)
FAKE_GET(IMV_GetDoubleFeatureMin, double, typeDouble, dMin)
FAKE_GET(IMV_GetDoubleFeatureMax, double, typeDouble, dMax)
FAKE_GET(IMV_GetBoolFeatureValue, bool, typeBool, b)
#undef FAKE_GET

FAKE_EXPORT int IMV_SetIntFeatureValue(void *handle, const char *name, std::int64_t value)
{
    return withFeature("IMV_SetIntFeatureValue", handle, name, typeInt, std::to_string(value),
                       [value](Feature &f) {
                           // Both limits are allowed values: GainRaw takes 0 and 255, while 256
                           // gives -112 and keeps the old value.
                           if (value < f.iMin || value > f.iMax)
                               return errRange;
                           f.i = value;
                           return ok;
                       });
}

FAKE_EXPORT int IMV_SetDoubleFeatureValue(void *handle, const char *name, double value)
{
    return withFeature("IMV_SetDoubleFeatureValue", handle, name, typeDouble, text(value),
                       [value](Feature &f) {
                           // Written as a negated test so that NaN, which fails every comparison,
                           // is refused too.
                           if (!(value >= f.dMin && value <= f.dMax))
                               return errRange;
                           f.d = value;
                           return ok;
                       });
}

FAKE_EXPORT int IMV_SetBoolFeatureValue(void *handle, const char *name, bool value)
{
    return withFeature("IMV_SetBoolFeatureValue", handle, name, typeBool, value ? "1" : "0",
                       [value](Feature &f) {
                           f.b = value;
                           return ok;
                       });
}

FAKE_EXPORT int IMV_GetEnumFeatureSymbol(void *handle, const char *name, ImvString *symbol)
{
    return withFeature("IMV_GetEnumFeatureSymbol", handle, name, typeEnum, {}, [symbol](Feature &f) {
        if (!symbol)
            return errParameter;
        copyText(symbol->str, f.s);
        return ok;
    });
}

FAKE_EXPORT int IMV_SetEnumFeatureSymbol(void *handle, const char *name, const char *symbol)
{
    const std::string value = symbol ? symbol : "";
    // The symbol is recorded before it is checked, so a test can see a refused one as well.
    return withFeature("IMV_SetEnumFeatureSymbol", handle, name, typeEnum, value, [&value](Feature &f) {
        // Symbols must match exactly, including case. "Line3" for TriggerSource gives -103 and the
        // source stays as it was.
        if (std::find(f.symbols.begin(), f.symbols.end(), value) == f.symbols.end())
            return errParameter;
        f.s = value;
        return ok;
    });
}

FAKE_EXPORT int IMV_GetEnumFeatureEntryNum(void *handle, const char *name, std::uint32_t *count)
{
    return withFeature("IMV_GetEnumFeatureEntryNum", handle, name, typeEnum, {}, [count](Feature &f) {
        if (!count)
            return errParameter;
        // A symbol list of "#n" stands for an enumeration claiming n entries.
        if (f.symbols.size() == 1 && f.symbols.front().rfind('#', 0) == 0)
            *count = std::uint32_t(std::strtoul(f.symbols.front().c_str() + 1, nullptr, 10));
        else
            *count = std::uint32_t(f.symbols.size());
        return ok;
    });
}

FAKE_EXPORT int IMV_GetEnumFeatureEntrys(void *handle, const char *name, ImvEnumEntryList *list)
{
    return withFeature("IMV_GetEnumFeatureEntrys", handle, name, typeEnum, {}, [list](Feature &f) {
        // The room is compared in bytes: the three symbols of TriggerSource need 3 * 264 = 792.
        // Too small a buffer is refused whole, with no entry written.
        if (!list || !list->entries || list->bufferSize < f.symbols.size() * sizeof(ImvEnumEntryInfo))
            return errParameter;
        for (std::size_t k = 0; k < f.symbols.size(); ++k) {
            // An entry's value is its place in the list, counted from 0.
            list->entries[k].value = k;
            copyText(list->entries[k].name, f.symbols[k]);
        }
        return ok;
    });
}

FAKE_EXPORT int IMV_GetStringFeatureValue(void *handle, const char *name, ImvString *value)
{
    return withFeature("IMV_GetStringFeatureValue", handle, name, typeString, {}, [value](Feature &f) {
        if (!value)
            return errParameter;
        copyText(value->str, f.s);
        return ok;
    });
}

FAKE_EXPORT int IMV_SetStringFeatureValue(void *handle, const char *name, const char *value)
{
    const std::string text = value ? value : "";
    // Changes this camera's feature alone: writing DeviceUserID does not rename the device in the
    // list that IMV_CreateHandle searches.
    return withFeature("IMV_SetStringFeatureValue", handle, name, typeString, text, [&text](Feature &f) {
        f.s = text;
        return ok;
    });
}

FAKE_EXPORT int IMV_ExecuteCommandFeature(void *handle, const char *name)
{
    return withFeature("IMV_ExecuteCommandFeature", handle, name, typeCommand, {}, [handle, name](Feature &) {
        // Not null here, since withFeature has already found this handle's camera under the same
        // lock.
        Camera *camera = cameraOf(handle);
        // The trigger counts in software trigger mode; in other modes the command still succeeds
        // but brings no frame, so the program has to notice its absence by waiting.
        if (std::string(name) == "TriggerSoftware" && camera->features["TriggerMode"].s == "On" &&
            camera->features["TriggerSource"].s == "Software")
            trigger(camera);
        return ok;
    });
}

// ---- The entries the program never calls ----

#define FAKE_UNSUPPORTED(entry)                                                                              \
    FAKE_EXPORT int entry()                                                                                  \
    {                                                                                                        \
        std::lock_guard<std::mutex> lock(stateMutex);                                                        \
        enter(#entry);                                                                                       \
        return errNotSupported;                                                                              \
    }
// These read no arguments and so are declared without any. Each call leaves its bare name in the
// record, and the answer stays -113 even if a test forces another code on the entry.
FAKE_UNSUPPORTED(IMV_GetVersion)
FAKE_UNSUPPORTED(IMV_EnumDevicesByUnicast)
FAKE_UNSUPPORTED(IMV_GetDeviceInfo)
FAKE_UNSUPPORTED(IMV_OpenEx)
FAKE_UNSUPPORTED(IMV_IsOpen)
FAKE_UNSUPPORTED(IMV_GIGE_ForceIpAddress)
FAKE_UNSUPPORTED(IMV_GIGE_GetAccessPermission)
FAKE_UNSUPPORTED(IMV_GIGE_SetAnswerTimeout)
FAKE_UNSUPPORTED(IMV_DownLoadGenICamXML)
FAKE_UNSUPPORTED(IMV_SaveDeviceCfg)
FAKE_UNSUPPORTED(IMV_LoadDeviceCfg)
FAKE_UNSUPPORTED(IMV_WriteUserPrivateData)
FAKE_UNSUPPORTED(IMV_ReadUserPrivateData)
FAKE_UNSUPPORTED(IMV_WriteUARTData)
FAKE_UNSUPPORTED(IMV_ReadUARTData)
FAKE_UNSUPPORTED(IMV_SubscribeConnectArg)
FAKE_UNSUPPORTED(IMV_SubscribeParamUpdateArg)
FAKE_UNSUPPORTED(IMV_SubscribeStreamArg)
FAKE_UNSUPPORTED(IMV_SubscribeMsgChannelArg)
FAKE_UNSUPPORTED(IMV_SetBufferCount)
FAKE_UNSUPPORTED(IMV_ClearFrameBuffer)
FAKE_UNSUPPORTED(IMV_GIGE_SetInterPacketTimeout)
FAKE_UNSUPPORTED(IMV_GIGE_SetSingleResendMaxPacketNum)
FAKE_UNSUPPORTED(IMV_GIGE_SetMaxLostPacketNum)
FAKE_UNSUPPORTED(IMV_USB_SetUrbTransfer)
FAKE_UNSUPPORTED(IMV_StartGrabbingEx)
FAKE_UNSUPPORTED(IMV_IsGrabbing)
FAKE_UNSUPPORTED(IMV_GetFrame)
FAKE_UNSUPPORTED(IMV_ReleaseFrame)
FAKE_UNSUPPORTED(IMV_CloneFrame)
FAKE_UNSUPPORTED(IMV_GetChunkDataByIndex)
FAKE_UNSUPPORTED(IMV_GetStatisticsInfo)
FAKE_UNSUPPORTED(IMV_ResetStatisticsInfo)
FAKE_UNSUPPORTED(IMV_GetIntFeatureInc)
FAKE_UNSUPPORTED(IMV_GetEnumFeatureValue)
FAKE_UNSUPPORTED(IMV_SetEnumFeatureValue)
FAKE_UNSUPPORTED(IMV_PixelConvert)
FAKE_UNSUPPORTED(IMV_OpenRecord)
FAKE_UNSUPPORTED(IMV_InputOneFrame)
FAKE_UNSUPPORTED(IMV_CloseRecord)
FAKE_UNSUPPORTED(IMV_FlipImage)
FAKE_UNSUPPORTED(IMV_RotateImage)
#undef FAKE_UNSUPPORTED
