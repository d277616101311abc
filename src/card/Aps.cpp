#include "Aps.h"

#include "Shim.h"
#include "core/Ex.h"

#include "core/ObjectRegistry.h"

#include "core/Sys.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

void apsFillErrorTexts();

namespace {
Aps table;

constexpr const char *entryNames[] = {
#define APS_NAME_ENTRY(name, ...) #name,
    APS_ENTRIES(APS_NAME_ENTRY, APS_NAME_ENTRY)
#undef APS_NAME_ENTRY
};
static_assert(std::size(entryNames) == size_t(ApsEntry::Count));

// The slots in resolve order, so the loader and the installation can walk the table.
void **slotOf(ApsEntry entry)
{
    static void **const entrySlots[] = {
#define APS_SLOT_ENTRY(name, ...) reinterpret_cast<void **>(&table.name),
        APS_ENTRIES(APS_SLOT_ENTRY, APS_SLOT_ENTRY)
#undef APS_SLOT_ENTRY
    };
    return entrySlots[int(entry)];
}

// The typed entries; all but three of them are called by the program.
constexpr ApsEntry typedEntries[] = {
#define APS_CALLED_ENTRY(name, ...) ApsEntry::name,
#define APS_UNCALLED_ENTRY(name)
    APS_ENTRIES(APS_CALLED_ENTRY, APS_UNCALLED_ENTRY)
#undef APS_CALLED_ENTRY
#undef APS_UNCALLED_ENTRY
};

QString installFolder()
{
    return objectRegistry.sys ? objectRegistry.sys->pathInst() : QString();
}

// Only the copy in the installation folder is loaded, never one found on the search
// path. The library object is kept for the life of the process.
qint32 populate_apis()
{
    const QString folder = installFolder();
    QLibrary *library = nullptr;
    if (!folder.isEmpty()) {
        const QString path =
            QFileInfo(QDir(folder), QString::fromLatin1(apsLibraryFileName)).absoluteFilePath();
        library = new QLibrary(path);
        qCInfo(lcX) << "loading" << path;
        if (!library->load()) {
            qCInfo(lcX) << library->errorString();
            delete library;
            library = nullptr;
        }
    }
    if (!library) {
        qCCritical(lcX) << "APS168x64.dll is missing.";
        return -1;
    }
    for (int i = 0; i < int(ApsEntry::Count); ++i)
        *slotOf(ApsEntry(i)) = reinterpret_cast<void *>(library->resolve(entryNames[i]));
    // The program calls these unconditionally, so a library without one of them is refused
    // rather than left to fail at the first call.
    bool complete = true;
    for (ApsEntry entry : typedEntries) {
        if (entry == ApsEntry::APS_get_board_param || entry == ApsEntry::APS_read_d_channel_input ||
            entry == ApsEntry::APS_read_d_channel_output)
            continue;
        if (!*slotOf(entry)) {
            qCCritical(lcX) << "APS entry missing:" << entryNames[int(entry)];
            complete = false;
        }
    }
    if (!complete) {
        for (int i = 0; i < int(ApsEntry::Count); ++i)
            *slotOf(ApsEntry(i)) = nullptr;
        library->unload();
        delete library;
        return -1;
    }
    return 0;
}
} // namespace

const Aps &aps()
{
    return table;
}

Aps &apsForInstall()
{
    return table;
}

const char *apsEntryName(ApsEntry entry)
{
    return entryNames[int(entry)];
}

void *apsEntrySlot(ApsEntry entry)
{
    return *slotOf(entry);
}

int apsEntryIndex(const char *name)
{
    for (int i = 0; i < int(ApsEntry::Count); ++i)
        if (qstrcmp(entryNames[i], name) == 0)
            return i;
    return -1;
}

qint32 APS_init(bool shim)
{
    if (shim) {
        populate_shims();
        qCWarning(lcX) << "APS Shimming.";
    } else if (const qint32 rc = populate_apis(); rc != 0) {
        qCCritical(lcX) << "APS populate_apis() failed.";
        return rc;
    }
    apsFillErrorTexts();
    return 0;
}

QMap<qint32, QString> apsErrorTexts;

QString apsErrorText(qint32 code)
{
    return apsErrorTexts.value(code);
}
