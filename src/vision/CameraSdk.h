#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstddef>
#include <cstdint>

// The camera SDK, reached only through this table of entry points resolved by name from
// the vendor library in the installation folder; nothing of it is linked. Without the
// library the load fails cleanly and the simulated cameras take its place.
namespace CameraSdk {

using Handle = void *;

// A text the SDK fills: zero-terminated, at most 256 bytes with the zero.
struct String {
    char str[256];
};
static_assert(sizeof(String) == 256);

// One entry of an enumeration feature: its value, then its name.
struct EnumEntryInfo {
    std::uint64_t value;
    char name[256];
};
static_assert(sizeof(EnumEntryInfo) == 264);
static_assert(offsetof(EnumEntryInfo, name) == 8);

// The entries of an enumeration feature: the caller gives the buffer and its size in bytes.
struct EnumEntryList {
    std::uint32_t nEnumEntryBufferSize;
    EnumEntryInfo *pEnumEntryInfo;
};

// The frame record handed to the frame callback. Only the pixels, the width and the
// height are read; the other fields keep their places and are never looked at.
struct Frame {
    void *frameHandle;
    unsigned char *pData;
    std::uint64_t frameId;
    std::uint32_t size;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pixelFormat;
    std::uint64_t timeStamp;
    std::uint32_t reserved[16];
};
static_assert(offsetof(Frame, pData) == 8);
static_assert(offsetof(Frame, width) == 28);
static_assert(offsetof(Frame, height) == 32);

// The record of one camera the enumeration found. Its layout is our assumption: only the
// per-camera line at start-up reads it, each text within its own field.
struct DeviceInfo {
    std::int32_t cameraType;
    char cameraKey[256];
    char cameraName[256];
    char serialNumber[256];
    char vendorName[256];
    char modelName[256];
};
static_assert(sizeof(DeviceInfo) == 4 + 5 * 256);

// The list the enumeration fills: the number of cameras found and their records, which
// the SDK owns.
struct DeviceList {
    std::uint32_t nDevNum = 0;
    DeviceInfo *pDevInfo = nullptr;
};

// The feature types the type query answers.
enum FeatureType : std::uint32_t {
    featureInt = 0x10000000,
    featureDouble = 0x20000000,
    featureEnum = 0x30000000,
    featureBool = 0x40000000,
    featureString = 0x50000000,
    featureCommand = 0x60000000,
    featureGroup = 0x70000000,
    featureReg = 0x80000000,
    featureUndefined = 0x90000000,
};

// Handles are made for the camera whose device user id is given.
inline constexpr int modeByDeviceUserID = 2;
// Cameras on the network (GigE Vision).
inline constexpr unsigned int interfaceGigE = 1;

// A fixed-size text field as UTF-8, up to its first zero byte or its end.
template <std::size_t N> QString fieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, qsizetype(qstrnlen(field, N)));
}

using FrameCallback = void (*)(Frame *frame, void *user);
using Generic = int (*)();

} // namespace CameraSdk

// IMV_ENTRIES(T, G) lists every entry in the order the loader resolves them.
// T(result, name, (parameters)) is an entry the program calls, with its own prototype;
// G(name) is one it never calls: it shares the prototype CameraSdk::Generic and exists
// only so the table has its slot.
#define IMV_ENTRIES(T, G)                                                                                    \
    G(IMV_GetVersion)                                                                                        \
    T(int, IMV_EnumDevices, (CameraSdk::DeviceList * list, unsigned int interfaceType))                      \
    G(IMV_EnumDevicesByUnicast)                                                                              \
    T(int, IMV_CreateHandle, (CameraSdk::Handle * handle, int mode, void *identifier))                       \
    T(int, IMV_DestroyHandle, (CameraSdk::Handle handle))                                                    \
    G(IMV_GetDeviceInfo)                                                                                     \
    T(int, IMV_Open, (CameraSdk::Handle handle))                                                             \
    G(IMV_OpenEx)                                                                                            \
    G(IMV_IsOpen)                                                                                            \
    T(int, IMV_Close, (CameraSdk::Handle handle))                                                            \
    G(IMV_GIGE_ForceIpAddress)                                                                               \
    G(IMV_GIGE_GetAccessPermission)                                                                          \
    G(IMV_GIGE_SetAnswerTimeout)                                                                             \
    G(IMV_DownLoadGenICamXML)                                                                                \
    G(IMV_SaveDeviceCfg)                                                                                     \
    G(IMV_LoadDeviceCfg)                                                                                     \
    G(IMV_WriteUserPrivateData)                                                                              \
    G(IMV_ReadUserPrivateData)                                                                               \
    G(IMV_WriteUARTData)                                                                                     \
    G(IMV_ReadUARTData)                                                                                      \
    G(IMV_SubscribeConnectArg)                                                                               \
    G(IMV_SubscribeParamUpdateArg)                                                                           \
    G(IMV_SubscribeStreamArg)                                                                                \
    G(IMV_SubscribeMsgChannelArg)                                                                            \
    G(IMV_SetBufferCount)                                                                                    \
    G(IMV_ClearFrameBuffer)                                                                                  \
    G(IMV_GIGE_SetInterPacketTimeout)                                                                        \
    G(IMV_GIGE_SetSingleResendMaxPacketNum)                                                                  \
    G(IMV_GIGE_SetMaxLostPacketNum)                                                                          \
    G(IMV_USB_SetUrbTransfer)                                                                                \
    T(int, IMV_StartGrabbing, (CameraSdk::Handle handle))                                                    \
    G(IMV_StartGrabbingEx)                                                                                   \
    G(IMV_IsGrabbing)                                                                                        \
    T(int, IMV_StopGrabbing, (CameraSdk::Handle handle))                                                     \
    T(int, IMV_AttachGrabbing, (CameraSdk::Handle handle, CameraSdk::FrameCallback callback, void *user))    \
    G(IMV_GetFrame)                                                                                          \
    G(IMV_ReleaseFrame)                                                                                      \
    G(IMV_CloneFrame)                                                                                        \
    G(IMV_GetChunkDataByIndex)                                                                               \
    G(IMV_GetStatisticsInfo)                                                                                 \
    G(IMV_ResetStatisticsInfo)                                                                               \
    T(bool, IMV_FeatureIsAvailable, (CameraSdk::Handle handle, const char *name))                            \
    T(bool, IMV_FeatureIsReadable, (CameraSdk::Handle handle, const char *name))                             \
    T(bool, IMV_FeatureIsWriteable, (CameraSdk::Handle handle, const char *name))                            \
    T(bool, IMV_FeatureIsStreamable, (CameraSdk::Handle handle, const char *name))                           \
    T(bool, IMV_FeatureIsValid, (CameraSdk::Handle handle, const char *name))                                \
    T(int, IMV_GetFeatureType, (CameraSdk::Handle handle, const char *name, std::uint32_t *type))            \
    T(int, IMV_GetIntFeatureValue, (CameraSdk::Handle handle, const char *name, std::int64_t *value))        \
    T(int, IMV_GetIntFeatureMin, (CameraSdk::Handle handle, const char *name, std::int64_t *value))          \
    T(int, IMV_GetIntFeatureMax, (CameraSdk::Handle handle, const char *name, std::int64_t *value))          \
    G(IMV_GetIntFeatureInc)                                                                                  \
    T(int, IMV_SetIntFeatureValue, (CameraSdk::Handle handle, const char *name, std::int64_t value))         \
    T(int, IMV_GetDoubleFeatureValue, (CameraSdk::Handle handle, const char *name, double *value))           \
    T(int, IMV_GetDoubleFeatureMin, (CameraSdk::Handle handle, const char *name, double *value))             \
    T(int, IMV_GetDoubleFeatureMax, (CameraSdk::Handle handle, const char *name, double *value))             \
    T(int, IMV_SetDoubleFeatureValue, (CameraSdk::Handle handle, const char *name, double value))            \
    T(int, IMV_GetBoolFeatureValue, (CameraSdk::Handle handle, const char *name, bool *value))               \
    T(int, IMV_SetBoolFeatureValue, (CameraSdk::Handle handle, const char *name, bool value))                \
    G(IMV_GetEnumFeatureValue)                                                                               \
    G(IMV_SetEnumFeatureValue)                                                                               \
    T(int, IMV_GetEnumFeatureSymbol,                                                                         \
      (CameraSdk::Handle handle, const char *name, CameraSdk::String *symbol))                               \
    T(int, IMV_SetEnumFeatureSymbol, (CameraSdk::Handle handle, const char *name, const char *symbol))       \
    T(int, IMV_GetEnumFeatureEntryNum, (CameraSdk::Handle handle, const char *name, std::uint32_t *count))   \
    T(int, IMV_GetEnumFeatureEntrys,                                                                         \
      (CameraSdk::Handle handle, const char *name, CameraSdk::EnumEntryList *entries))                       \
    T(int, IMV_GetStringFeatureValue,                                                                        \
      (CameraSdk::Handle handle, const char *name, CameraSdk::String *value))                                \
    T(int, IMV_SetStringFeatureValue, (CameraSdk::Handle handle, const char *name, const char *value))       \
    T(int, IMV_ExecuteCommandFeature, (CameraSdk::Handle handle, const char *name))                          \
    G(IMV_PixelConvert)                                                                                      \
    G(IMV_OpenRecord)                                                                                        \
    G(IMV_InputOneFrame)                                                                                     \
    G(IMV_CloseRecord)                                                                                       \
    G(IMV_FlipImage)                                                                                         \
    G(IMV_RotateImage)

namespace CameraSdk {

// The one table. IMV_init fills it once on the user-interface thread before any camera
// exists; afterwards it is only read, from the camera threads and the SDK's threads.
struct Entries {
#define IMV_TABLE_TYPED(result, name, params) result(*name) params = nullptr;
#define IMV_TABLE_GENERIC(name) Generic name = nullptr;
    IMV_ENTRIES(IMV_TABLE_TYPED, IMV_TABLE_GENERIC)
#undef IMV_TABLE_TYPED
#undef IMV_TABLE_GENERIC
};

// The index of each entry in resolve order; Entry::Count is the table's size.
enum class Entry : int {
#define IMV_ENUM_TYPED(result, name, params) name,
#define IMV_ENUM_GENERIC(name) name,
    IMV_ENTRIES(IMV_ENUM_TYPED, IMV_ENUM_GENERIC)
#undef IMV_ENUM_TYPED
#undef IMV_ENUM_GENERIC
        Count
};

inline constexpr char libraryFileName[] = "MVSDKmd.dll";

// Loads the library from the installation folder and fills the table: 0, or -1 when the
// library cannot be loaded or lacks an entry the program calls. Only the first call
// loads; later ones return its result.
int IMV_init();
const Entries &entries();

const char *entryName(Entry entry);
// The slot of an entry as an untyped pointer (null when nothing is loaded).
void *entrySlot(Entry entry);

} // namespace CameraSdk

// The SDK's return codes as texts; an unknown code gives an empty text.
extern const QHash<int, QString> imvErrorTexts;
