#include "records/SnapshotService.h"

#include "core/ObjectRegistry.h"
#include "core/Option.h"
#include "device/Device.h"
#include "device/Socket.h"
#include "head/Head.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Io.h"
#include "media/PocketParts.h"
#include "media/Tray.h"
#include "records/DataParcelsModel.h"
#include "records/Job.h"
#include "records/Project.h"
#include "records/Session.h"
#include "vision/DataCpkModel.h"
#include "vision/XImage.h"

#include <QJsonArray>
#include <QSet>
#include <functional>

namespace {

using Watch = std::function<void(QObject *, const std::function<void()> &)>;

// One top-level member: how its component fills it, takes it back from the machine
// snapshot, takes a project label's settings from it (none for the sections whose whole
// state is the machine's own), and tells of a change worth storing at once (none for the
// parcels, which the holders' checkpoint keeps).
struct Section {
    QString key;
    std::function<void(QJsonObject &)> store;
    std::function<void(const QJsonObject &)> load;
    std::function<void(const QJsonObject &)> settings;
    Watch watch;
};

template <typename Component> Watch watchOf(Component *component)
{
    return [component](QObject *context, const std::function<void()> &changed) {
        QObject::connect(component, &Component::snapshotChanged, context, changed);
    };
}

QList<std::pair<QString, Statistics *>> scopes()
{
    return {{QStringLiteral("job"), objectRegistry.job},
            {QStringLiteral("project"), objectRegistry.project},
            {QStringLiteral("session"), objectRegistry.session}};
}

// The sections of the components present, in the order they are applied: the holders
// take their parcel ids before the parcels are restored.
QList<Section> sections()
{
    QList<Section> list;
    if (Option *option = objectRegistry.option)
        list.append({QStringLiteral("option"), [option](QJsonObject &part) { option->prop(part); },
                     [option](const QJsonObject &part) {
                         option->setProp(part);
                         emit option->updated();
                     },
                     [option](const QJsonObject &part) {
                         option->setLabelProp(part);
                         emit option->updated();
                     },
                     watchOf(option)});
    for (Nozzle *nozzle : std::as_const(nozzleList))
        list.append({nozzle->nozzleTag(),
                     [nozzle](QJsonObject &part) { nozzle->ioSnapshotStore(part); },
                     [nozzle](const QJsonObject &part) { nozzle->ioSnapshotLoad(part); },
                     {},
                     watchOf(nozzle)});
    for (Device *device : std::as_const(deviceList))
        list.append({device->ioTag(), [device](QJsonObject &part) { device->ioSnapshotStore(part); },
                     [device](const QJsonObject &part) { device->ioSnapshotLoad(part); },
                     [device](const QJsonObject &part) { device->ioLoad(part); }, watchOf(device)});
    const auto medium = [&list](const QString &key, Io *io) {
        list.append({key, [io](QJsonObject &part) { io->ioSnapshotStore(part); },
                     [io](const QJsonObject &part) { io->ioSnapshotLoad(part); },
                     [io](const QJsonObject &part) { io->ioLoad(part); }, watchOf(io)});
    };
    for (Io *io : ioList())
        medium(io->ioTag(), io);
    // Not the station's tag "Pin3D".
    if (Io *pin3D = objectRegistry.pin3D)
        medium(QStringLiteral("pin3D"), pin3D);
    if (Head *head = objectRegistry.head)
        list.append({QStringLiteral("head"),
                     [head](QJsonObject &part) { head->ioSnapshotStore(part); },
                     [head](const QJsonObject &part) { head->ioLoad(part); },
                     {},
                     watchOf(head)});
    if (XImage *hub = dynamic_cast<XImage *>(objectRegistry.imageVision))
        list.append({QStringLiteral("imageVision"), [hub](QJsonObject &part) { hub->ioSnapshotStore(part); },
                     [hub](const QJsonObject &part) {
                         QJsonObject scenes = part;
                         hub->ioSnapshotLoad(scenes);
                     },
                     [hub](const QJsonObject &part) { hub->ioLoad(part); }, watchOf(hub)});
    for (const auto &[key, scope] : scopes())
        if (scope)
            list.append({key,
                         [scope](QJsonObject &part) { scope->toJson(part); },
                         [scope](const QJsonObject &part) { scope->fromJson(part); },
                         {},
                         watchOf(scope)});
    // The parcels are where the parts are, not a label's settings: a label's file, stored
    // before the parts now in the holders were picked, would replace their records with
    // its own and the holders would lose their parts.
    if (DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        list.append({QStringLiteral("dataParcelsModel"),
                     [parcels](QJsonObject &part) { parcels->ioSnapshotStore(part); },
                     [parcels](const QJsonObject &part) { parcels->ioSnapshotLoad(part); },
                     {}});
    if (DataCpkModel *cpk = objectRegistry.dataCpkModel)
        list.append({QStringLiteral("dataCpkModel"), [cpk](QJsonObject &part) { cpk->ioSnapshotStore(part); },
                     [cpk](const QJsonObject &part) { cpk->ioSnapshotLoad(part); },
                     [cpk](const QJsonObject &part) { cpk->ioLoad(part); }, watchOf(cpk)});
    return list;
}

template <typename List> QJsonArray payloadsOf(const List &holders)
{
    QJsonArray array;
    for (const Holder *holder : holders)
        array.append(holder->payloadId());
    return array;
}

} // namespace

SnapshotService &SnapshotService::instance()
{
    static SnapshotService service;
    return service;
}

void SnapshotService::install()
{
    MachineSnapshot::install(&instance());
}

void SnapshotService::store(QJsonObject &json)
{
    for (const Section &section : sections()) {
        QJsonObject part;
        section.store(part);
        json.insert(section.key, part);
    }
}

QJsonObject SnapshotService::section(const QString &key)
{
    QJsonObject part;
    for (const Section &section : sections())
        if (section.key == key) {
            section.store(part);
            break;
        }
    return part;
}

QStringList SnapshotService::sectionKeys()
{
    QStringList keys;
    for (const Section &section : sections())
        keys.append(section.key);
    return keys;
}

void SnapshotService::watch(QObject *context, const std::function<void()> &changed)
{
    for (const Section &section : sections())
        if (section.watch)
            section.watch(context, changed);
}

void SnapshotService::load(const QJsonObject &json)
{
    for (const Section &section : sections())
        section.load(json.value(section.key).toObject());
}

void SnapshotService::loadSettings(const QJsonObject &json)
{
    for (const Section &section : sections())
        if (section.settings)
            section.settings(json.value(section.key).toObject());
}

QJsonObject SnapshotService::holders() const
{
    QJsonObject cells;
    QJsonObject counts;
    // Each count with the capacity it was filled to: a refill changes both, and a kill
    // between two refills keeps both reels' pairs.
    QJsonObject caps;
    QSet<int> inCells;
    for (Io *io : ioList()) {
        const QList<Cell *> list = io->ioCells();
        cells.insert(io->ioTag(), payloadsOf(list));
        if (const QJsonArray filled = PocketParts::fillCounts(io); !filled.isEmpty()) {
            counts.insert(io->ioTag(), filled);
            caps.insert(io->ioTag(), PocketParts::fillCaps(io));
        }
        for (const Cell *cell : list)
            if (cell->isRegistered())
                inCells.insert(cell->payloadId());
    }
    // Every socket, not only the working ones: a project's size may change meanwhile.
    QJsonObject sockets;
    QSet<int> onTheWay;
    for (Device *unit : std::as_const(deviceList)) {
        const QList<Socket *> list = unit->socketList();
        sockets.insert(unit->ioTag(), payloadsOf(list));
        for (const Socket *socket : list)
            if (socket->isRegistered())
                onTheWay.insert(socket->payloadId());
    }
    for (const Nozzle *nozzle : std::as_const(nozzleList))
        if (nozzle->isRegistered())
            onTheWay.insert(nozzle->payloadId());

    QJsonObject names;
    for (const auto &[key, scope] : scopes())
        if (scope)
            names.insert(key, scope->name());

    // Of trays M and A taking turns, which one works: a pair's swap goes with the exchange
    // of the tray it took over from, and a tray refilled by that exchange, marked working
    // again by an older picture, would have no room for the parts in the units.
    QJsonObject working;
    for (Io *io : {objectRegistry.trayM, objectRegistry.trayA})
        if (const auto *tray = qobject_cast<const Tray *>(io))
            working.insert(tray->ioTag(), tray->isCurrent());

    QJsonObject state{{QStringLiteral("cells"), cells},
                      {QStringLiteral("counts"), counts},
                      {QStringLiteral("caps"), caps},
                      {QStringLiteral("sockets"), sockets},
                      {QStringLiteral("nozzles"), payloadsOf(nozzleList)},
                      {QStringLiteral("working"), working},
                      {QStringLiteral("scopes"), names}};
    // A part in a cell has reached its place and its row was written then.
    if (const DataParcelsModel *parcels = objectRegistry.dataParcelsModel)
        state.insert(QStringLiteral("parcels"), parcels->recordsOf(onTheWay, inCells));
    return state;
}
