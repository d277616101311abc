#pragma once

// A vendor's library and how its table of entry points is filled from it.
struct VendorLibrary {
    // The library's file name in the installation folder.
    const char *fileName;
    // Logged when it does not load.
    const char *missingText;
    // Logged before the name of each entry the program needs that the library lacks.
    const char *missingEntryText;
    // The entry names in slot order.
    const char *const *names;
    int count;
    void **(*slotOf)(int index);
    // Whether the program calls the entry without looking.
    bool (*required)(int index);
};

// Only the copy in the installation folder is loaded, never one found on the search path,
// and every entry is resolved into its slot. A library that lacks a required entry is
// refused with every slot cleared, rather than left to fail at the first call. 0 when
// loaded; the library then stays loaded for the life of the process.
int loadVendorLibrary(const VendorLibrary &library);
