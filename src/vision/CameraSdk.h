#pragma once

#include <QHash>
#include <QString>

// The camera SDK, reached only through this table of entry points resolved by name from
// the vendor library in the installation folder; nothing of it is linked. Without the
// library the load fails cleanly and the simulated cameras take its place.
namespace CameraSdk {

// The list the enumeration fills: the number of cameras found and their records.
struct DeviceList {
    unsigned int deviceNum = 0;
    void *deviceInfo = nullptr;
};

struct Entries {
    const char *(*IMV_GetVersion)() = nullptr;
    int (*IMV_EnumDevices)(DeviceList *deviceList, unsigned int interfaceType) = nullptr;
};

inline constexpr char libraryFileName[] = "MVSDKmd.dll";
// Cameras on the network (GigE Vision).
inline constexpr unsigned int interfaceGigE = 1;

// Loads the library once and fills the table: 0, or -1 when the library cannot be loaded.
int IMV_init();
const Entries &entries();

} // namespace CameraSdk

// The SDK's return codes as texts; an unknown code gives an empty text.
extern const QHash<int, QString> imvErrorTexts;
