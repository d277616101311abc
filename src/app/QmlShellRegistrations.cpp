/*
 * Makes the program's C++ objects and classes usable by name in the QML files. The singletons come
 * from one constant table, whose rows pair a QML name with a function that finds the object and
 * one that registers it. registerAll walks that table after the element types are registered, and
 * singletonNames reads the same rows. The find functions run during the walk, so the objects need
 * to exist only by then. Type registrations hold for the whole process, while the image provider
 * added last belongs to this shell's engine.
 */
#include "QmlShell.h"

#include "app/HubImageProvider.h"
#include "app/Initializer.h"
#include "app/MenuHost.h"
#include "app/PopupHost.h"
#include "app/PopupRule.h"
#include "app/WindowStack.h"
#include "auto/AutoTypes.h"
#include "core/About.h"
#include "core/ActiveObject.h"
#include "core/Config.h"
#include "core/CoreTypes.h"
#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "core/Snrr.h"
#include "core/Sys.h"
#include "core/XRay.h"
#include "device/Device.h"
#include "device/DeviceTypes.h"
#include "driver/Adlink.h"
#include "head/Alarm.h"
#include "head/Clamp.h"
#include "head/Door.h"
#include "head/Emg.h"
#include "head/Head.h"
#include "head/Lighting.h"
#include "head/Nozzle.h"
#include "head/Peripherals.h"
#include "media/Conv.h"
#include "media/MediaTypes.h"
#include "media/Pin3D.h"
#include "media/ReelIn.h"
#include "media/ReelOut.h"
#include "media/Tray.h"
#include "media/TubeIn.h"
#include "media/TubeOut.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/QMLDebugger.h"
#include "records/RecordsTypes.h"
#include "records/Session.h"
#include "records/Users.h"
#include "remote/Daemon.h"
#include "vision/DataCpkModel.h"
#include "vision/ImageProc.h"
#include "vision/ImageView.h"
#include "vision/Mapper.h"
#include "vision/Snr.h"
#include "vision/TemplView.h"
#include "vision/XImage.h"

#include <QQmlApplicationEngine>

namespace {

// The two objects that the table takes from registerAll's arguments and not from the global
// registry or lists. The pointers are borrowed, and the struct lives only as long as that call.
struct Machine {
    Initializer *initializer;
    Daemon *daemon;
};

using Register = void (*)(const char *name, QObject *object);
using Find = QObject *(*)(const Machine &machine);

// Every row stores its registration under the one Register signature, so the object arrives as a
// plain QObject and T is fixed by the instantiation. T is also the type whose properties and
// methods QML sees, so a row's T has to match what its find function returns.
template <class T> void registerAs(const char *name, QObject *object)
{
    // The instance form hands the engine an existing object and creates none, so the object has to
    // outlive the engine's use of it.
    qmlRegisterSingletonInstance<T>(QmlShell::singletonModule, 1, 0, name, qobject_cast<T *>(object));
}

// An object of another thread: the engine serves it across threads, and it stays the
// program's (the instance form accepts only objects of the engine's thread).
template <class T> void registerRemote(const char *name, QObject *object)
{
    // There is one slot for each type T, not for each name: two rows with the same T would both
    // serve the object stored last. Only the UiDaemon row uses this template, so its slot is not
    // shared.
    static QObject *instance = nullptr;
    instance = object;
    // An object returned by a singleton callback belongs to the engine unless it is marked
    // otherwise. Without this call the engine would delete the daemon when it is destroyed itself.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    // The callback captures nothing, since it can name the static slot directly. It runs when an
    // engine first needs the singleton, not here.
    qmlRegisterSingletonType<T>(QmlShell::singletonModule, 1, 0, name,
                                [](QQmlEngine *, QJSEngine *) { return instance; });
}

// Turns a position beyond the list's end into null, which registerAll logs and skips, so a machine
// with fewer parts still starts. With two nozzles, index 1 gives the second one, while indexes 2
// and 3 give null and leave UiNozzle2 and UiNozzle3 unregistered. Only the upper end is checked;
// the table passes constants from 0 to 7.
template <class T> QObject *inList(const QList<T *> &list, int index)
{
    return index < list.size() ? list.at(index) : nullptr;
}

// One row of the table. It holds only plain pointers, so building the table touches none of the
// machine's objects.
struct Singleton {
    // The name as QML writes it: it must begin with a capital letter, as QML type names do, and
    // stay within Latin-1, because singletonNames converts it that way.
    const char *name;
    Register registerIt;
    // Looks the object up at the time of the call; null means there is none. A lambda converts to
    // this pointer only if it returns exactly QObject *, which is why a row returning m.daemon, a
    // Daemon *, spells out its return type, while the inList rows need not.
    Find find;
};

// clang-format off
// The singletons in the order the interface relies on; a row is added where its object
// comes into being (the accounts after UiActiveObject).
const Singleton singletons[] = {
    {"UiActiveObject",     registerAs<ActiveObject>,     [](const Machine &) -> QObject * { return objectRegistry.activeObject; }},
    {"UiUsers",            registerAs<Users>,            [](const Machine &) -> QObject * { return objectRegistry.users; }},
    {"UiHead",             registerAs<Head>,             [](const Machine &) -> QObject * { return objectRegistry.head; }},
    {"UiNozzle0",          registerAs<Nozzle>,           [](const Machine &) { return inList(nozzleList, 0); }},
    {"UiNozzle1",          registerAs<Nozzle>,           [](const Machine &) { return inList(nozzleList, 1); }},
    {"UiNozzle2",          registerAs<Nozzle>,           [](const Machine &) { return inList(nozzleList, 2); }},
    {"UiNozzle3",          registerAs<Nozzle>,           [](const Machine &) { return inList(nozzleList, 3); }},
    {"UiXRay",             registerAs<XRay>,             [](const Machine &) -> QObject * { return objectRegistry.xray; }},
    {"UiAdlink",           registerAs<Adlink>,           [](const Machine &) -> QObject * { return objectRegistry.adlink; }},
    {"UiAbout",            registerAs<About>,            [](const Machine &) -> QObject * { return objectRegistry.about; }},
    {"UiMachine",          registerAs<Sys>,              [](const Machine &) -> QObject * { return objectRegistry.sys; }},
    {"UiAlarm",            registerAs<Alarm>,            [](const Machine &) -> QObject * { return objectRegistry.alarm; }},
    {"UiDaemon",           registerRemote<Daemon>,       [](const Machine &m) -> QObject * { return m.daemon; }},
    {"UiEmg",              registerAs<Emg>,              [](const Machine &) -> QObject * { return objectRegistry.emg; }},
    {"UiDoor",             registerAs<Door>,             [](const Machine &) -> QObject * { return objectRegistry.door; }},
    {"UiConfig",           registerAs<Config>,           [](const Machine &) -> QObject * { return objectRegistry.config; }},
    {"UiOption",           registerAs<Option>,           [](const Machine &) -> QObject * { return objectRegistry.option; }},
    {"UiImageVision",      registerAs<XImage>,           [](const Machine &) -> QObject * { return dynamic_cast<XImage *>(objectRegistry.imageVision); }},
    {"UiLightingUpper",    registerAs<Lighting>,         [](const Machine &) -> QObject * { return objectRegistry.lightingUpper; }},
    {"UiLightingLower",    registerAs<Lighting>,         [](const Machine &) -> QObject * { return objectRegistry.lightingLower; }},
    {"UiDevice0",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 0); }},
    {"UiDevice1",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 1); }},
    {"UiDevice2",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 2); }},
    {"UiDevice3",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 3); }},
    {"UiDevice4",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 4); }},
    {"UiDevice5",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 5); }},
    {"UiDevice6",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 6); }},
    {"UiDevice7",          registerAs<Device>,           [](const Machine &) { return inList(deviceList, 7); }},
    {"UiClamp0",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 0); }},
    {"UiClamp1",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 1); }},
    {"UiClamp2",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 2); }},
    {"UiClamp3",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 3); }},
    {"UiClamp4",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 4); }},
    {"UiClamp5",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 5); }},
    {"UiClamp6",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 6); }},
    {"UiClamp7",           registerAs<Clamp>,            [](const Machine &) { return inList(clampList, 7); }},
    {"UiReelIn1",          registerAs<ReelIn>,           [](const Machine &) -> QObject * { return objectRegistry.reelIn1; }},
    {"UiReelIn2",          registerAs<ReelIn>,           [](const Machine &) -> QObject * { return objectRegistry.reelIn2; }},
    {"UiReelOut",          registerAs<ReelOut>,          [](const Machine &) -> QObject * { return objectRegistry.reelOut; }},
    {"UiTubeIn",           registerAs<TubeIn>,           [](const Machine &) -> QObject * { return objectRegistry.tubeIn; }},
    {"UiTubeOut",          registerAs<TubeOut>,          [](const Machine &) -> QObject * { return objectRegistry.tubeOut; }},
    {"UiTrayA",            registerAs<Tray>,             [](const Machine &) -> QObject * { return objectRegistry.trayA; }},
    {"UiTrayM",            registerAs<Tray>,             [](const Machine &) -> QObject * { return objectRegistry.trayM; }},
    {"UiTrayNg",           registerAs<Tray>,             [](const Machine &) -> QObject * { return objectRegistry.trayNG; }},
    {"UiPin3D",            registerAs<Pin3D>,            [](const Machine &) -> QObject * { return objectRegistry.pin3D; }},
    {"UiProject",          registerAs<Project>,          [](const Machine &) -> QObject * { return objectRegistry.project; }},
    {"UiSession",          registerAs<Session>,          [](const Machine &) -> QObject * { return objectRegistry.session; }},
    {"UiJob",              registerAs<Job>,              [](const Machine &) -> QObject * { return objectRegistry.job; }},
    {"UiInitializer",      registerAs<Initializer>,      [](const Machine &m) -> QObject * { return m.initializer; }},
    {"UiConv",             registerAs<Conv>,             [](const Machine &) -> QObject * { return objectRegistry.conv; }},
    {"UiDataCpkModel",     registerAs<DataCpkModel>,     [](const Machine &) -> QObject * { return objectRegistry.dataCpkModel; }},
    {"UiDataParcelsModel", registerAs<DataParcelsModel>, [](const Machine &) -> QObject * { return objectRegistry.dataParcelsModel; }},
};
// clang-format on

// The element module: the value types, enumerations and classes the QML files name.
void registerElementTypes()
{
    // Each of these functions registers the types of its own part of the program; a type added
    // there needs no change here.
    registerCoreQmlTypes();
    registerHeadQmlTypes();
    registerDeviceQmlTypes();
    registerMediaQmlTypes();
    registerRecordsQmlTypes();
    registerAutoQmlTypes();
    // Snrr is passed by its meta-object because this call registers a namespace, which cannot be a
    // template argument as the classes below are.
    qmlRegisterNamespaceAndRevisions(&Snrr::staticMetaObject, "tovra", 1);
    // The QML names come from the classes' own declarations, such as QML_ELEMENT in PopupRule. The
    // module name is the same text as singletonModule, so one import brings both types and
    // singletons; the two have to change together. Head and Nozzle are registered here as classes,
    // and in the table as objects.
    qmlRegisterTypesAndRevisions<Head, Nozzle, Snr, QMLDebugger, Mapper>("tovra", 1);
    qmlRegisterTypesAndRevisions<ImageView, TemplView, ImageProc>("tovra", 1);
    qmlRegisterTypesAndRevisions<OverlayWindow, MenuHost, PopupHost, PopupRule, WindowStack>("tovra", 1);
}

} // namespace

// Lists the whole table, whether or not an object was found for a row: with two nozzles, UiNozzle3
// is still among the names.
QStringList QmlShell::singletonNames()
{
    QStringList names;
    for (const Singleton &row : singletons)
        names << QLatin1String(row.name);
    return names;
}

// Has to run before load(), because the QML files resolve these names while they load. A null
// argument stops nothing: its row, UiInitializer or UiDaemon, is then logged and skipped like any
// other without an object.
void QmlShell::registerAll(Initializer *initializer, Daemon *daemon)
{
    registerElementTypes();
    const Machine machine{initializer, daemon};
    for (const Singleton &row : singletons) {
        // The UiImageVision row uses a dynamic_cast, so it also gives null where the registry's
        // object is not an XImage; the same test at the end then leaves out the image provider.
        QObject *object = row.find(machine);
        if (!object) {
            // Not fatal: the remaining rows are still registered, and only QML that uses this name
            // is affected.
            qCCritical(lcX) << "no object for the singleton" << row.name;
            continue;
        }
        row.registerIt(row.name, object);
    }
    // The report-model types follow here, in their fixed order.

    // The engine deletes its providers; the hub itself lives as long as the machine.
    if (auto *hub = dynamic_cast<XImage *>(objectRegistry.imageVision))
        m_engine->addImageProvider(QStringLiteral("x"), new HubImageProvider(hub));
}
