#include "CameraSdk.h"

#include "core/Ex.h"
#include "core/ObjectRegistry.h"
#include "core/Sys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

CameraSdk::Entries table;

// Only the copy in the installation folder is loaded, never one found on the search
// path. The library stays loaded for the life of the process.
int populate_apis()
{
    const QString folder = objectRegistry.sys ? objectRegistry.sys->pathInst() : QString();
    QLibrary *library = nullptr;
    if (!folder.isEmpty()) {
        library = new QLibrary(
            QFileInfo(QDir(folder), QString::fromLatin1(CameraSdk::libraryFileName)).absoluteFilePath());
        if (!library->load()) {
            qCInfo(lcX) << library->errorString();
            delete library;
            library = nullptr;
        }
    }
    if (!library) {
        qCCritical(lcX) << "failed to load MVSDKmd.dll";
        return -1;
    }
    table.IMV_GetVersion =
        reinterpret_cast<decltype(table.IMV_GetVersion)>(library->resolve("IMV_GetVersion"));
    table.IMV_EnumDevices =
        reinterpret_cast<decltype(table.IMV_EnumDevices)>(library->resolve("IMV_EnumDevices"));
    return 0;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

int CameraSdk::IMV_init()
{
    if (const int rc = populate_apis(); rc != 0) {
        qCCritical(lcX) << "IMV populate_apis() failed.";
        return rc;
    }
    return 0;
}

const CameraSdk::Entries &CameraSdk::entries()
{
    return table;
}

const QHash<int, QString> imvErrorTexts{
    {0, tr("Successed, no error")},
    {-101, tr("Generic error")},
    {-102, tr("Error or invalid handle")},
    {-103, tr("Incorrect parameter")},
    {-104, tr("Error or invalid frame handle")},
    {-105, tr("Invalid frame")},
    {-106, tr("Camera/Event/Stream and so on resource invalid")},
    {-107, tr("Device's and PC's subnet is mismatch")},
    {-108, tr("Malloc memery failed")},
    {-109, tr("Insufficient memory")},
    {-110, tr("Property type error")},
    {-111, tr("Property not accessible, or not be read/written, or read/written failed")},
    {-112, tr("The property's value is out of range, or is not integer multiple of the step")},
    {-113, tr("Device not supported function")},
};
