/*
 * Loads a vendor's library by its absolute path and fills the caller's table of entry points.
 * objectRegistry.sys must be set first: without it the folder is empty and the call fails with -1,
 * leaving the slots as they were.
 */
#include "VendorLibrary.h"

#include "Ex.h"
#include "ObjectRegistry.h"
#include "Sys.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

int loadVendorLibrary(const VendorLibrary &vendor)
{
    const QString folder = objectRegistry.sys ? objectRegistry.sys->pathInst() : QString();
    QLibrary *library = nullptr;
    if (!folder.isEmpty()) {
        const QString path = QFileInfo(QDir(folder), QString::fromLatin1(vendor.fileName)).absoluteFilePath();
        library = new QLibrary(path);
        qCInfo(lcX) << "loading" << path;
        if (!library->load()) {
            qCInfo(lcX) << library->errorString();
            delete library;
            library = nullptr;
        }
    }
    if (!library) {
        qCCritical(lcX) << vendor.missingText;
        return -1;
    }
    for (int i = 0; i < vendor.count; ++i)
        *vendor.slotOf(i) = reinterpret_cast<void *>(library->resolve(vendor.names[i]));
    bool complete = true;
    // The scan goes on after a miss, so the log names every required entry that is lacking.
    for (int i = 0; i < vendor.count; ++i) {
        if (vendor.required(i) && !*vendor.slotOf(i)) {
            qCCritical(lcX) << vendor.missingEntryText << vendor.names[i];
            complete = false;
        }
    }
    if (!complete) {
        // Optional entries are cleared too, since after unload their addresses could point at code
        // no longer mapped.
        for (int i = 0; i < vendor.count; ++i)
            *vendor.slotOf(i) = nullptr;
        library->unload();
        delete library;
        return -1;
    }
    return 0;
}
