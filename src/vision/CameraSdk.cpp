/*
 * Fills a table of function pointers from the camera vendor's library and gives the rest of the
 * program access to it. The IMV_ENTRIES list is expanded once each for the names, the slots and
 * the called entries, so an Entry value is a valid index into names and slots alike. IMV_init()
 * has to succeed before a camera calls through entries(); the error texts at the end turn the
 * SDK's return codes into messages.
 */
#include "CameraSdk.h"

#include "core/Ex.h"
#include "core/VendorLibrary.h"

#include <QCoreApplication>
#include <algorithm>
#include <iterator>

namespace {

// Static and constant-initialised, so its pointers are null before any code runs and callers can
// test them.
CameraSdk::Entries table;

constexpr const char *entryNames[] = {
#define IMV_NAME_TYPED(result, name, params) #name,
#define IMV_NAME_GENERIC(name) #name,
    IMV_ENTRIES(IMV_NAME_TYPED, IMV_NAME_GENERIC)
#undef IMV_NAME_TYPED
#undef IMV_NAME_GENERIC
};
// Catches an entry added to or lost from the list by accident; a deliberate change has to adjust
// this number, and the next one too if the program calls the entry.
static_assert(std::size(entryNames) == 73);

// The entries the program calls; the others are resolved and never called.
constexpr CameraSdk::Entry calledEntries[] = {
#define IMV_CALLED_TYPED(result, name, params) CameraSdk::Entry::name,
#define IMV_CALLED_GENERIC(name)
    IMV_ENTRIES(IMV_CALLED_TYPED, IMV_CALLED_GENERIC)
#undef IMV_CALLED_TYPED
#undef IMV_CALLED_GENERIC
};
// The generic macro expands to nothing, so only entries with their own prototype land here: 31 of
// 73, leaving 42 that may be absent.
static_assert(std::size(calledEntries) == 31);

// Gives the address of the slot, so the loader can write a resolved function there without knowing
// its type. The index is not range-checked: Entry::Count is not a valid argument.
void **slotOf(CameraSdk::Entry entry)
{
    static void **const entrySlots[] = {
#define IMV_SLOT_TYPED(result, name, params) reinterpret_cast<void **>(&table.name),
#define IMV_SLOT_GENERIC(name) reinterpret_cast<void **>(&table.name),
        IMV_ENTRIES(IMV_SLOT_TYPED, IMV_SLOT_GENERIC)
#undef IMV_SLOT_TYPED
#undef IMV_SLOT_GENERIC
    };
    return entrySlots[int(entry)];
}

// The cameras and the start-up checks call these without looking.
bool requiredEntry(int index)
{
    return std::find(std::begin(calledEntries), std::end(calledEntries), CameraSdk::Entry(index)) !=
           std::end(calledEntries);
}

int populate_apis()
{
    // The names and the slot function are addressed by the same index, which ties each resolved
    // name to its own pointer.
    return loadVendorLibrary({CameraSdk::libraryFileName, "failed to load MVSDKmd.dll",
                              "IMV entry missing:", entryNames, int(CameraSdk::Entry::Count),
                              [](int index) { return slotOf(CameraSdk::Entry(index)); }, requiredEntry});
}

} // namespace

int CameraSdk::IMV_init()
{
    // Start-up loads once; a second caller gets the first answer.
    static const int result = [] {
        // A local static is initialised once even when threads race for it; the others wait for
        // the result. A failure is kept as well, so calling again does not retry the load.
        if (const int rc = populate_apis(); rc != 0) {
            qCCritical(lcX) << "IMV populate_apis() failed.";
            return rc;
        }
        return 0;
    }();
    return result;
}

// Returns the table itself, not a copy, whether or not the load succeeded, so a caller that cannot
// rely on IMV_init() has to test a pointer first, as CameraHuaray::_init() does.
const CameraSdk::Entries &CameraSdk::entries()
{
    return table;
}

const char *CameraSdk::entryName(Entry entry)
{
    return entryNames[int(entry)];
}

// Returns what the slot holds, the function's address, while slotOf() returns where the slot lies.
void *CameraSdk::entrySlot(Entry entry)
{
    return *slotOf(entry);
}

// Kept in English: the table is filled before any translator is installed, so the text
// is translated where it is reported.
const QHash<int, QString> imvErrorTexts{
    {0, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Successed, no error"))},
    {-101, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Generic error"))},
    {-102, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Error or invalid handle"))},
    {-103, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Incorrect parameter"))},
    {-104, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Error or invalid frame handle"))},
    {-105, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Invalid frame"))},
    {-106, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Camera/Event/Stream and so on resource invalid"))},
    {-107, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Device's and PC's subnet is mismatch"))},
    {-108, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Malloc memery failed"))},
    {-109, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Insufficient memory"))},
    {-110, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Property type error"))},
    {-111, QStringLiteral(QT_TRANSLATE_NOOP(
               "QObject", "Property not accessible, or not be read/written, or read/written failed"))},
    {-112, QStringLiteral(QT_TRANSLATE_NOOP(
               "QObject", "The property's value is out of range, or is not integer multiple of the step"))},
    {-113, QStringLiteral(QT_TRANSLATE_NOOP("QObject", "Device not supported function"))},
};
