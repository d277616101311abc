/*
 * Owns the one table of card entry points and fills it from the card library or with the
 * simulator's functions. The header's entry list is expanded here into a name array and an array
 * of slot addresses, so one index reaches both the name and the pointer of an entry. A third
 * expansion keeps just the typed entries and decides which names are reported to the loader as
 * required. APS_init runs one of the two fillers and then has the error texts built; it has to run
 * before a call is made through aps(), since the slots are null until then.
 */
#include "Aps.h"

#include "Shim.h"
#include "core/Ex.h"

#include "core/VendorLibrary.h"

#include <algorithm>
#include <iterator>

// Declared outside the unnamed namespace on purpose: inside it, the declaration would name a
// separate function local to this source file, and the call in APS_init would not reach the one
// with external linkage.
void apsFillErrorTexts();

namespace {
// Each member has a nullptr initializer, so the table is constant-initialized: the slots are
// already null, not indeterminate, if other static initializers look at them before APS_init has
// run.
Aps table;

// The same macro serves T and G: the variadic part swallows the parameter list of a typed entry
// and is empty for a generic one. Position is meaning here, because entryNames[i] has to belong to
// ApsEntry(i); for example index 0 is "APS_initial" and index 2 is "APS_version". Reordering must
// therefore be done in APS_ENTRIES, never in one expansion alone.
constexpr const char *entryNames[] = {
#define APS_NAME_ENTRY(name, ...) #name,
    APS_ENTRIES(APS_NAME_ENTRY, APS_NAME_ENTRY)
#undef APS_NAME_ENTRY
};
// Count comes after the last enumerator, so its value is the number of entries. If the enum and
// this array ever stop being expanded from the same list, the build fails here instead of pairing
// names with the wrong slots.
static_assert(std::size(entryNames) == size_t(ApsEntry::Count));

// The slots in resolve order, so the loader and the installation can walk the table.
void **slotOf(ApsEntry entry)
{
    // Built on the first call and kept. It holds the addresses of the table's members, not their
    // contents, so it stays valid when the slots are filled or replaced later. The cast lets
    // entries with different prototypes be written as void *, which relies on function pointers
    // and data pointers having the same size, as they do on 64-bit Windows. The compiler no longer
    // checks the prototype from here on.
    static void **const entrySlots[] = {
#define APS_SLOT_ENTRY(name, ...) reinterpret_cast<void **>(&table.name),
        APS_ENTRIES(APS_SLOT_ENTRY, APS_SLOT_ENTRY)
#undef APS_SLOT_ENTRY
    };
    // The index is used as it is: the caller must pass an entry below ApsEntry::Count, because
    // Count itself is one past the last element.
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

// The program calls every typed entry unconditionally but these three.
bool requiredEntry(int index)
{
    // The loader counts in plain ints, so the index is turned back into an entry first. Traced
    // through: index 0 (APS_initial) is typed and gives true, index 6 (APS_get_board_param) is one
    // of the exceptions and gives false, and index 9 (APS_get_system_timer) is generic, is not
    // found in typedEntries and gives false.
    const ApsEntry entry = ApsEntry(index);
    // Tested before the search because these three are typed entries too; the search below would
    // find them and report them as required.
    if (entry == ApsEntry::APS_get_board_param || entry == ApsEntry::APS_read_d_channel_input ||
        entry == ApsEntry::APS_read_d_channel_output)
        return false;
    // Generic entries are left out of typedEntries by the empty macro, so not being found means
    // the entry is optional. The linear search is short, and it asks about one entry at a time.
    return std::find(std::begin(typedEntries), std::end(typedEntries), entry) != std::end(typedEntries);
}

// Describes the card library to the shared loader: which file, which messages, the names in
// resolve order, where each pointer goes and which entries are required. The result is passed on
// unchanged, with 0 meaning success.
qint32 populate_apis()
{
    // entryNames and the slot lambda are indexed by the same number, which is what ties the name
    // at i to the pointer stored at i. The lambda captures nothing and only converts the loader's
    // int to ApsEntry.
    return loadVendorLibrary({apsLibraryFileName, "APS168x64.dll is missing.",
                              "APS entry missing:", entryNames, int(ApsEntry::Count),
                              [](int index) { return slotOf(ApsEntry(index)); }, requiredEntry});
}
} // namespace

// Hands out the table itself, not a copy, so a reference taken before APS_init sees the pointers
// once they are installed.
const Aps &aps()
{
    return table;
}

// The same object as aps(), without the const. The table has no lock, so writing through this
// reference is only valid while no other thread is reading entries, which means during start-up.
Aps &apsForInstall()
{
    return table;
}

// The result points to a string literal and may be kept for the life of the program. The entry
// must be below ApsEntry::Count; the index is not checked.
const char *apsEntryName(ApsEntry entry)
{
    return entryNames[int(entry)];
}

// Returns the pointer stored in the slot, not the slot's address, so nothing can be installed
// through the result. To call it, cast it back to the prototype the entry has in APS_ENTRIES.
void *apsEntrySlot(ApsEntry entry)
{
    return *slotOf(entry);
}

// The inverse of apsEntryName: "APS_version" gives 2, and a result other than -1 can be cast to
// ApsEntry. The comparison has to respect case, because the list holds both
// APS_Release_simultaneous_move and APS_release_simultaneous_move, which are separate entries with
// separate slots.
int apsEntryIndex(const char *name)
{
    // qstrcmp accepts a null pointer and treats it as different from a real string, so a null name
    // runs through the loop and ends at -1.
    for (int i = 0; i < int(ApsEntry::Count); ++i)
        if (qstrcmp(entryNames[i], name) == 0)
            return i;
    return -1;
}

// Chooses the source of the entry points once for the whole program. Callers of aps() do not see
// which one was taken, so the rest of the driver needs no case for the simulator.
qint32 APS_init(bool shim)
{
    // The simulator branch has no failure path: it installs its functions, logs a warning so that
    // a simulated session can be recognised in the log, and goes on to the error texts. Only the
    // library branch can return early.
    if (shim) {
        populate_shims();
        qCWarning(lcX) << "APS Shimming.";
    } else if (const qint32 rc = populate_apis(); rc != 0) {
        // The loader's code is returned as it is and the error texts are not built, so
        // apsErrorText answers with an empty string for each code after a failed start.
        qCCritical(lcX) << "APS populate_apis() failed.";
        return rc;
    }
    // Reached on both paths, so that codes have their texts whether they come from the cards or
    // from the simulator.
    apsFillErrorTexts();
    return 0;
}

// A plain QMap without a lock. Concurrent reads are fine as long as nothing modifies it, so it
// should not be changed once other threads are looking up codes.
QMap<qint32, QString> apsErrorTexts;

// Uses value() and not operator[]: on a non-const QMap, operator[] inserts an empty entry for an
// unknown key, which would be a write to the shared map from whichever thread happened to see the
// code.
QString apsErrorText(qint32 code)
{
    return apsErrorTexts.value(code);
}
